// Fixes BUILD_STAMP to a constant text; extern gives the const array external linkage.
extern const char BUILD_STAMP[];
const char BUILD_STAMP[] = "Jan  1 2000 00:00:00";
