#pragma once
// Reads the records of a ZIP archive's central directory into entries, in directory order.

#include <vector>

#include "base/random_access_source.h"
#include "base/result.h"
#include "base/zip_end_record.h"
#include "base/zip_entry.h"

namespace tov {

// Reads records from `where.offset` until one does not parse, then requires as many as the end
// record declares (fails with kZipNotValid otherwise). Memory grows with the records actually
// present in the source, never with a declared count or size.
Result<std::vector<ZipEntry>> readCentralDirectory(RandomAccessSource& source,
                                                   const ZipDirectoryLocation& where);

}  // namespace tov
