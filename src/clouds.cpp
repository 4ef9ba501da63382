// The cloud driver: cloud construction, then genome dissection, as the control file
// switches them on.
#include "clouds.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "dissection.h"
#include "mainclouds.h"
#include "readfile.h"

namespace {

// Runs cloud construction and genome dissection as the settings switch them on. Construction loads
// the counted oligos, grows the clouds and writes the assignment file; dissection reads that file
// into a presence table, adds the accessory oligos and scans the genome. The stages share no
// memory, so dissection can run alone on an assignment file that already exists.
bool construct_clouds(const OrvelsSettings& s) {
  size_t number1 = 0;
  if (!readrepeatnumber(s.pchrepeatfile, number1, s.size, s.m_nStep1, s.m_nEndthreshold)) {
    // Flushing standard output first keeps its earlier text ahead of the error when both go to the
    // same place.
    std::cout.flush();
    std::cerr << kOpenWordCountError << '\n';
    return false;
  }
  std::vector<cloud_type3> repeats1;
  // The chain stops at the first failure, so no assignment is written from clouds that were not
  // built.
  return readmainoligos(s.pchrepeatfile, repeats1, number1, s.size, s.m_nStep1,
                        s.m_nEndthreshold) &&
         buildmainorvel(repeats1, s.pchMainClouds, s.size, s.m_nEndthreshold) &&
         outputmainclouds(repeats1, s.pchMainAssign, s.size);
}

bool report_scan(bool scanned) {
  if (!scanned) {
    std::cout.flush();
    std::cerr << kScanError << '\n';
  }
  return scanned;
}

// k = 16: the split table, one bit per complementary pair.
bool dissect_with_matrix(const OrvelsSettings& s) {
  bit_matrix table;
  if (!buildbitmatrix(table)) return false;
  {
    CloudClasses classes;
    if (!readmainclouds(s.pchMainAssign, table, classes, s.size, s.m_nStep1, s.m_nStep2,
                        s.m_nStep3))
      return false;
    // Must follow the reading of the main clouds, which fills both the table and the classes it
    // takes; the scan needs only the table.
    buildaccessaryorvel(table, classes, s.size);
  }  // the class arrays are freed before the scan
  return report_scan(GenomeScanAndIdentify(s.pchGenome, s.pchAnnotationfile, s.pchRegionfile, table,
                                           s.size, s.windowsize, s.percent, s.m_nChunksize,
                                           s.m_nGenomesize));
}

// Other lengths: one bit per oligo code, both strands entered.
bool dissect_with_vector(const OrvelsSettings& s) {
  bit_vector table;
  if (!table.allocate(code_space(s.size))) {
    std::printf("%s", kNoMemory);
    report_error("cannot allocate the presence table of " + std::to_string(code_space(s.size)) +
                 " bits");
    return false;
  }
  {
    CloudClasses classes;
    if (!readmainclouds1(s.pchMainAssign, table, classes, s.size, s.m_nStep1, s.m_nStep2,
                         s.m_nStep3))
      return false;
    buildaccessaryorvel1(table, classes, s.size);
  }
  return report_scan(GenomeScanAndIdentify1(s.pchGenome, s.pchAnnotationfile, s.pchRegionfile,
                                            table, s.size, s.windowsize, s.percent, s.m_nChunksize,
                                            s.m_nGenomesize));
}

}  // namespace

int orvelsdissection(const std::string& pchControlfile) {
  OrvelsSettings s;
  std::string error;
  if (!report_control_status(ReadOrvelsControlfile(pchControlfile, s, error), pchControlfile,
                             error))
    return -1;
  // Construction goes first because dissection reads the assignment file it writes. With both
  // switches zero, nothing runs and the result is 1.
  if (s.m_nGetclouds != 0 && !construct_clouds(s)) return -1;
  if (s.m_nDissection != 0) {
    // At 16 letters, one bit per code would take 4^16 bits, or 512 MiB; one bit per complementary
    // pair takes about half.
    const bool dissected = s.size == kMatrixK ? dissect_with_matrix(s) : dissect_with_vector(s);
    if (!dissected) return -1;
  }
  return 1;
}
