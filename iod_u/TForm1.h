#pragma once

#include <QWidget>

namespace iod_u {

// The main window. The program entry constructs it (the designed values), then calls FormCreate;
// FormDestroy runs when the program ends, before the form is deleted.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    TForm1();

    void FormCreate();
    void FormDestroy();
};

extern TForm1* Form1;

}  // namespace iod_u
