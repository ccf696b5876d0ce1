// An empty Qt window of the panel's client size. With a file name as argument it writes "ready"
// into that file once the event loop runs, so start-up can be timed the way the panel's status 2
// is timed.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(987, 240);
    window.show();
    if (argc > 1) {
        const QString marker = QString::fromLocal8Bit(argv[1]);
        QTimer::singleShot(0, [marker] {
            QFile file(marker);
            if (file.open(QIODevice::WriteOnly)) {
                file.write("ready\n");
            }
        });
    }
    return app.exec();
}
