// netpmsvc64 / usbpmsvc: the manager service, its installer and the per-user host.
//   (none)       run as the service
//   -install     remove an installed service, then install, start and register it
//   -remove      stop and remove the service
//   -uimanage    run the per-user option-UI listener host
#include <string>

#include "manager.h"
#include "netpmrt.h"

namespace {

std::string lower(const char* text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (!CvxInitLibrary()) return 1;
  if (argc < 2) return pmm::run_service();
  std::string option = lower(argv[1]);
  if (option == "-install") {
    CvxSetupService(FALSE);
    return CvxSetupService(TRUE) ? 0 : 1;
  }
  if (option == "-remove") return CvxSetupService(FALSE) ? 0 : 1;
  if (option == "-uimanage") return pmm::run_ui_manager();
  return 1;
}
