// The cloud driver.
#include "clouds.h"

#include <iostream>

#include "readfile.h"

int orvelsdissection(const std::string& pchControlfile) {
  OrvelsSettings s;
  std::string error;
  switch (ReadOrvelsControlfile(pchControlfile, s, error)) {
    case ControlStatus::cannot_open:
      std::cerr << kOpenControlError << '\n';
      return -1;
    case ControlStatus::invalid:
      report_error(error);
      return -1;
    case ControlStatus::ok:
      break;
  }
  if (s.m_nGetclouds != 0 || s.m_nDissection != 0) {
    report_error("cloud construction and genome dissection are not available yet; "
                 "set GETORVELS and DISSECTION to 0");
    return -1;
  }
  return 1;
}
