// vantrex-long-walk-image: writes the slowest kinds of image the reading rules
// allow, sparse and just under 2 GiB. Every track index the extraction plan
// reads points at one chain of filler records and the 240 sectors the plan
// wants; the fillers' data is never written, so the file is quick to make.
// - FILLER_DATA (0..65535): fillers of that many data bytes, then the wanted
//   sectors, so that every walk runs the whole chain (at most 65,535
//   records) before it finds them.
// - window-thrash: the wanted sectors first, so that every run finds them and
//   still walks each of its 27 tracks to the end of the image, then fillers
//   sized so that, for a reader that reads 16 KiB where a walk starts and
//   256 KiB each time the walk runs past what it read, every such read holds
//   four records and the next header lies just past its end.
// - short-long: the wanted sectors first, then fillers of 8 KiB and of
//   65,535 data bytes in turn, so that every other record is closely packed
//   and the next lies far off: what costs most a reader that reads ahead as
//   far as closely packed records have led it.
//
// Usage: vantrex-long-walk-image OUT.d88 FILLER_DATA|window-thrash|short-long
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "builder.h"
#include "d88_layout.h"

namespace d88 = vantrex::d88;
namespace builder = vantrex::builder;

namespace {

constexpr int kPlanTracks[] = {2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
constexpr int kSectorsPerTrack = 16;
constexpr int kSectorSize = 256;
constexpr int kWanted = static_cast<int>(std::size(kPlanTracks)) * kSectorsPerTrack;
constexpr std::int64_t kWantedBytes =
    static_cast<std::int64_t>(kWanted) * (d88::kRecordHeaderSize + kSectorSize);
constexpr std::int64_t kImageLimit = std::int64_t{1} << 31;
constexpr std::int64_t kLongestRecord = d88::kRecordHeaderSize + 0xFFFF;

// The reads the window-thrash shape is aimed at.
constexpr std::int64_t kThrashFirstRead = 16 * 1024;
constexpr std::int64_t kThrashWindow = 256 * 1024;

void writeAt(std::ofstream& out, std::int64_t at, const builder::Bytes& bytes) {
    out.seekp(static_cast<std::streamoff>(at));
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

builder::Bytes recordHeader(const builder::Record& record, std::int64_t dataSize) {
    builder::Bytes header(d88::kRecordHeaderSize, 0);
    header[d88::kRecordC] = record.c;
    header[d88::kRecordH] = record.h;
    header[d88::kRecordR] = record.r;
    header[d88::kRecordN] = record.n;
    builder::putU16(header, d88::kRecordSectorCount, builder::kLongestChain);
    builder::putU16(header, d88::kRecordDataSize, static_cast<std::uint16_t>(dataSize));
    return header;
}

// The records of a chain: each filler's data size, and where the wanted
// sectors go among them.
struct Chain {
    std::vector<std::int64_t> fillerData;
    bool wantedFirst = false;
};

Chain evenFillers(std::int64_t data) {
    const std::int64_t room = kImageLimit - 1 - d88::kDiskHeaderSize - kWantedBytes;
    const std::int64_t count = std::min<std::int64_t>(builder::kLongestChain - kWanted,
                                                      room / (d88::kRecordHeaderSize + data));
    return Chain{std::vector<std::int64_t>(static_cast<std::size_t>(count), data), false};
}

Chain windowThrash() {
    Chain chain;
    chain.wantedFirst = true;
    // The first read ends inside the wanted sectors; the next read starts at
    // the first header it did not hold whole.
    const std::int64_t recordBytes = d88::kRecordHeaderSize + kSectorSize;
    const std::int64_t held = (kThrashFirstRead - d88::kRecordHeaderSize) / recordBytes + 1;
    std::int64_t readEnd = d88::kDiskHeaderSize + held * recordBytes + kThrashWindow;
    std::int64_t at = d88::kDiskHeaderSize + kWantedBytes;
    // As few records as reach each read's end, so that the next header
    // stands exactly where that read ended.
    while (readEnd < kImageLimit) {
        const std::int64_t gap = readEnd - at;
        const std::int64_t count = (gap + kLongestRecord - 1) / kLongestRecord;
        if (static_cast<std::int64_t>(chain.fillerData.size()) + count + kWanted >
            builder::kLongestChain) {
            break;
        }
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t length = gap / count + (i < gap % count ? 1 : 0);
            chain.fillerData.push_back(length - d88::kRecordHeaderSize);
        }
        at = readEnd;
        readEnd += kThrashWindow;
    }
    return chain;
}

Chain shortLong() {
    Chain chain;
    chain.wantedFirst = true;
    constexpr std::int64_t kShort = 8 * 1024;
    constexpr std::int64_t kPair = 2 * d88::kRecordHeaderSize + kShort + 0xFFFF;
    std::int64_t at = d88::kDiskHeaderSize + kWantedBytes;
    while (at + kPair < kImageLimit &&
           static_cast<std::int64_t>(chain.fillerData.size()) + 2 + kWanted <=
               builder::kLongestChain) {
        chain.fillerData.push_back(kShort);
        chain.fillerData.push_back(0xFFFF);
        at += kPair;
    }
    return chain;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: vantrex-long-walk-image OUT.d88 FILLER_DATA|window-thrash|short-long\n",
                   stderr);
        return 1;
    }
    Chain chain;
    if (std::strcmp(argv[2], "window-thrash") == 0) {
        chain = windowThrash();
    } else if (std::strcmp(argv[2], "short-long") == 0) {
        chain = shortLong();
    } else {
        const int fillerData = std::atoi(argv[2]);
        if (fillerData < 0 || fillerData > 0xFFFF) {
            std::fputs("vantrex-long-walk-image: FILLER_DATA must be 0..65535\n", stderr);
            return 1;
        }
        chain = evenFillers(fillerData);
    }
    std::int64_t fillerBytes = 0;
    for (const std::int64_t data : chain.fillerData) {
        fillerBytes += d88::kRecordHeaderSize + data;
    }
    const std::int64_t size = d88::kDiskHeaderSize + fillerBytes + kWantedBytes;

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    builder::Bytes header(d88::kDiskHeaderSize, 0);
    for (const int track : kPlanTracks) {
        builder::putU32(header, d88::kTrackTableOffset + d88::kTrackEntrySize * track,
                        d88::kDiskHeaderSize);
    }
    builder::putU32(header, d88::kDiskSizeOffset, static_cast<std::uint32_t>(size));
    writeAt(out, 0, header);
    const std::int64_t wantedAt =
        chain.wantedFirst ? d88::kDiskHeaderSize : d88::kDiskHeaderSize + fillerBytes;
    std::int64_t at =
        chain.wantedFirst ? d88::kDiskHeaderSize + kWantedBytes : d88::kDiskHeaderSize;
    builder::Record filler;
    filler.c = 0xFF;
    for (std::size_t i = 0; i < chain.fillerData.size(); ++i) {
        filler.r = static_cast<std::uint8_t>(i);
        writeAt(out, at, recordHeader(filler, chain.fillerData[i]));
        at += d88::kRecordHeaderSize + chain.fillerData[i];
    }
    at = wantedAt;
    for (const int track : kPlanTracks) {
        for (const builder::Record& record : builder::standardTrack(track)) {
            builder::Bytes bytes = recordHeader(record, kSectorSize);
            bytes.insert(bytes.end(), record.data.begin(), record.data.end());
            writeAt(out, at, bytes);
            at += static_cast<std::int64_t>(bytes.size());
        }
    }
    out.close();
    // Data at the end of the chain that was never written is a hole too.
    std::error_code error;
    if (out) {
        std::filesystem::resize_file(argv[1], static_cast<std::uintmax_t>(size), error);
    }
    if (!out || error) {
        std::fprintf(stderr, "vantrex-long-walk-image: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu fillers, the wanted sectors %s, %lld bytes\n", argv[1],
                chain.fillerData.size(), chain.wantedFirst ? "first" : "last",
                static_cast<long long>(size));
    return 0;
}
