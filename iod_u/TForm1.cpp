#include "iod_u/TForm1.h"

#include "Global/Status.h"

namespace iod_u {

TForm1* Form1 = nullptr;

TForm1::TForm1() { setWindowTitle("omniKVTlink"); }

void TForm1::FormCreate() { Global::WriteStatus("2"); }

void TForm1::FormDestroy() { Global::WriteStatus("3"); }

}  // namespace iod_u
