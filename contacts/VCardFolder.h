#pragma once
// A folder of vCards as sync tools keep it: one .vcf per contact (a file
// may hold several), nothing below it. Only regular files are read, each up
// to a bound, so a FIFO, a device or a huge file cannot stall or swamp a
// scan; a file is read again only when its modification time or size moved.

#include "contacts/DavClient.h"
#include "contacts/SourceCache.h"

#include <cstddef>
#include <string>

namespace VCardFolder {

// Larger files are skipped: no vCard of one person comes near it.
constexpr std::size_t FILE_LIMIT = 1u << 20;
// What one scan reads at most, over all files.
constexpr std::size_t SCAN_LIMIT = 256u << 20;

// Throws DavFailure (UNREACHABLE) when the folder cannot be read, leaving
// `cache` as it was; true when a card changed.
bool sync(const std::string& folder, SourceCache& cache);

} // namespace VCardFolder
