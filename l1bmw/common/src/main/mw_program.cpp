// micraca (AMSU-A) and humica (HSB): one program, built once per instrument. The build
// selects the instrument table with MW_BUILD_AMSU or MW_BUILD_HSB.
#include "mw_driver.h"

#if defined(MW_BUILD_AMSU) == defined(MW_BUILD_HSB)
#error "define exactly one of MW_BUILD_AMSU and MW_BUILD_HSB"
#endif

int main(int argc, char** argv) {
#if defined(MW_BUILD_AMSU)
  return mw_main(argc, argv, mw_amsu);
#else
  return mw_main(argc, argv, mw_hsb);
#endif
}
