// vantrex-long-walk-image: writes the slowest kind of image the reading rules
// allow, of any size below 2 GiB: every track index the extraction plan reads
// points at one chain of filler records, each with FILLER_DATA data bytes,
// followed by the 240 sectors the plan wants, so that each of the plan's 258
// sector lookups walks the whole chain (at most 65,535 records). The fillers'
// data is never written, so the file is sparse and quick to make.
//
// Usage: vantrex-long-walk-image OUT.d88 FILLER_DATA
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "builder.h"
#include "d88_layout.h"

namespace d88 = vantrex::d88;
namespace builder = vantrex::builder;

namespace {

constexpr int kPlanTracks[] = {2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
constexpr int kSectorsPerTrack = 16;
constexpr int kSectorSize = 256;
constexpr std::int64_t kImageLimit = std::int64_t{1} << 31;

void writeAt(std::ofstream& out, std::int64_t at, const builder::Bytes& bytes) {
    out.seekp(static_cast<std::streamoff>(at));
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

builder::Bytes recordHeader(const builder::Record& record, int dataSize) {
    builder::Bytes header(d88::kRecordHeaderSize, 0);
    header[d88::kRecordC] = record.c;
    header[d88::kRecordH] = record.h;
    header[d88::kRecordR] = record.r;
    header[d88::kRecordN] = record.n;
    builder::putU16(header, d88::kRecordSectorCount, builder::kLongestChain);
    builder::putU16(header, d88::kRecordDataSize, static_cast<std::uint16_t>(dataSize));
    return header;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: vantrex-long-walk-image OUT.d88 FILLER_DATA\n", stderr);
        return 1;
    }
    const int fillerData = std::atoi(argv[2]);
    if (fillerData < 0 || fillerData > 0xFFFF) {
        std::fputs("vantrex-long-walk-image: FILLER_DATA must be 0..65535\n", stderr);
        return 1;
    }
    const int wanted = static_cast<int>(std::size(kPlanTracks)) * kSectorsPerTrack;
    const std::int64_t wantedBytes =
        static_cast<std::int64_t>(wanted) * (d88::kRecordHeaderSize + kSectorSize);
    const std::int64_t fillerBytes = d88::kRecordHeaderSize + fillerData;
    const std::int64_t room = kImageLimit - 1 - d88::kDiskHeaderSize - wantedBytes;
    const std::int64_t fillers =
        std::min<std::int64_t>(builder::kLongestChain - wanted, room / fillerBytes);
    const std::int64_t size = d88::kDiskHeaderSize + fillers * fillerBytes + wantedBytes;

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    builder::Bytes header(d88::kDiskHeaderSize, 0);
    for (const int track : kPlanTracks) {
        builder::putU32(header, d88::kTrackTableOffset + d88::kTrackEntrySize * track,
                        d88::kDiskHeaderSize);
    }
    builder::putU32(header, d88::kDiskSizeOffset, static_cast<std::uint32_t>(size));
    writeAt(out, 0, header);
    std::int64_t at = d88::kDiskHeaderSize;
    builder::Record filler;
    filler.c = 0xFF;
    for (std::int64_t i = 0; i < fillers; ++i, at += fillerBytes) {
        filler.r = static_cast<std::uint8_t>(i);
        writeAt(out, at, recordHeader(filler, fillerData));
    }
    for (const int track : kPlanTracks) {
        for (const builder::Record& record : builder::standardTrack(track)) {
            builder::Bytes bytes = recordHeader(record, kSectorSize);
            bytes.insert(bytes.end(), record.data.begin(), record.data.end());
            writeAt(out, at, bytes);
            at += static_cast<std::int64_t>(bytes.size());
        }
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "vantrex-long-walk-image: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %lld fillers of %d data bytes, %lld bytes\n", argv[1],
                static_cast<long long>(fillers), fillerData, static_cast<long long>(size));
    return 0;
}
