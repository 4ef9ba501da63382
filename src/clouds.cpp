// The cloud driver: cloud construction, then genome dissection, as the control file
// switches them on.
#include "clouds.h"

#include <iostream>
#include <vector>

#include "mainclouds.h"
#include "readfile.h"

namespace {

bool construct_clouds(const OrvelsSettings& s) {
  size_t number1 = 0;
  if (!readrepeatnumber(s.pchrepeatfile, number1, s.size, s.m_nStep1, s.m_nEndthreshold)) {
    std::cout.flush();
    std::cerr << kOpenWordCountError << '\n';
    return false;
  }
  std::vector<cloud_type3> repeats1;
  return readmainoligos(s.pchrepeatfile, repeats1, number1, s.size, s.m_nStep1,
                        s.m_nEndthreshold) &&
         buildmainorvel(repeats1, s.pchMainClouds, s.size, s.m_nEndthreshold) &&
         outputmainclouds(repeats1, s.pchMainAssign, s.size);
}

}  // namespace

int orvelsdissection(const std::string& pchControlfile) {
  OrvelsSettings s;
  std::string error;
  if (!report_control_status(ReadOrvelsControlfile(pchControlfile, s, error), pchControlfile,
                             error))
    return -1;
  if (s.m_nGetclouds != 0 && !construct_clouds(s)) return -1;
  if (s.m_nDissection != 0) {
    report_error("genome dissection is not available yet; set DISSECTION to 0");
    return -1;
  }
  return 1;
}
