// The cloud driver.
#include "clouds.h"

#include <iostream>

#include "readfile.h"

int orvelsdissection(const std::string& pchControlfile) {
  OrvelsSettings s;
  std::string error;
  if (!report_control_status(ReadOrvelsControlfile(pchControlfile, s, error), pchControlfile,
                             error))
    return -1;
  if (s.m_nGetclouds != 0 || s.m_nDissection != 0) {
    report_error(
        "cloud construction and genome dissection are not available yet; "
        "set GETORVELS and DISSECTION to 0");
    return -1;
  }
  return 1;
}
