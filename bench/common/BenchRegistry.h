// A registry and an event log of the benchmark's own in a temporary directory, with iod_mem
// started on them for the object's lifetime.
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include "Global/Paths.h"
#include "iod_mem/iod_mem.h"

namespace bench {

class TBenchRegistry {
  public:
    TBenchRegistry() {
        qputenv("KVTSH_REGISTRY", QFile::encodeName(FDir.filePath("registry")));
        Global::LogName = FDir.filePath("omni.log").toStdString();
        QFile log(QString::fromStdString(Global::LogName));
        log.open(QIODevice::WriteOnly);
        log.close();
        iod_mem::Start();
    }
    ~TBenchRegistry() { iod_mem::Stop(); }
    TBenchRegistry(const TBenchRegistry&) = delete;
    TBenchRegistry& operator=(const TBenchRegistry&) = delete;

    QString FilePath(const QString& name) const { return FDir.filePath(name); }

  private:
    QTemporaryDir FDir;
};

}  // namespace bench
