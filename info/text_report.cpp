#include "text_report.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "id_text.h"
#include "inspection.h"
#include "join_text.h"
#include "name_text.h"
#include "plan_table.h"

namespace vantrex::info {

namespace {

// The usual names of the media type byte's values.
struct MediaName {
    int type;
    const char* name;
};
constexpr MediaName kMediaNames[] = {
    {0x00, "2D"}, {0x10, "2DD"}, {0x20, "2HD"}, {0x30, "1D"}, {0x40, "1DD"},
};

// Wide enough for the longest output name, DRIVER.BIN.
constexpr std::size_t kFileColumn = 11;

// Track indexes go up to 163: three columns keep the lines aligned.
constexpr std::size_t kTrackColumn = 3;

std::string padded(int value, std::size_t width) {
    const std::string digits = std::to_string(value);
    return std::string(digits.size() < width ? width - digits.size() : 0, ' ') + digits;
}

std::string hexByte(int value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[(value >> 4) & 0x0F] + kDigits[value & 0x0F];
}

void writeMediaType(ReportSink& sink, int type) {
    sink << "media " << hexByte(type);
    for (const MediaName& media : kMediaNames) {
        if (media.type == type) {
            sink << " (" << media.name << ')';
        }
    }
}

void writeTuple(ReportSink& sink, const SectorId& id) { sink << IdText(id, '(', ",", ')').view(); }

// "×N" after an ID that stands for N records in a row.
void writeTimes(ReportSink& sink, int times) {
    if (times > 1) {
        sink << u8" \u00D7" << times;
    }
}

void writeDiskLine(const DiskSummary& disk, ReportSink& sink) {
    sink << "disk " << disk.index << ": offset " << disk.offset;
    if (disk.sameAs >= 0) {
        sink << ", the same disk as disk " << disk.sameAs << '\n';
        return;
    }
    if (!disk.readable) {
        sink << ", header cannot be read\n";
        return;
    }
    sink << ", size " << disk.size << ", name \"" << nameText(disk.name) << "\", ";
    writeMediaType(sink, disk.mediaType);
    sink << '\n';
}

// What a reader makes of an entry's data, when that is odd.
void writeDataFinding(ReportSink& sink, const RecordEntry& entry) {
    const SectorRecord& record = entry.record;
    const int expected = DiskImage::sectorLength(record.id.n);
    writeTuple(sink, record.id);
    if (expected == 0) {
        sink << " has no sector size (N above " << DiskImage::kMaxSizeCode << ')';
    } else if (record.dataHeld < expected) {
        sink << " reads " << record.dataHeld << " of " << expected << " B";
    } else {
        sink << " holds more than " << expected << " B";
    }
    if (entry.cut) {
        sink << ", cut by the end of the image";
    }
    writeTimes(sink, entry.times);
}

void writeFindings(ReportSink& sink, const TrackSummary& track) {
    std::string_view separator = " -- ";
    if (track.zeroFilled) {
        // Every other finding would only restate this one.
        sink << separator << "zero-filled record headers";
        return;
    }
    for (const Duplicate& duplicate : track.duplicates) {
        sink << separator << "duplicate ";
        writeTuple(sink, duplicate.id);
        sink << " x" << duplicate.times << " (only the first is read)";
        separator = "; ";
    }
    for (const RecordEntry& entry : track.entries) {
        if (entry.oddSize || entry.cut) {
            sink << separator;
            writeDataFinding(sink, entry);
            separator = "; ";
        }
    }
}

void writeIds(ReportSink& sink, const TrackSummary& track) {
    if (track.regular) {
        const RegularRun& run = track.run;
        sink << "C " << run.c << " H " << run.h << " R " << run.firstR;
        if (run.lastR != run.firstR) {
            sink << '-' << run.lastR;
        }
        sink << " N " << run.n;
        if (DiskImage::sectorLength(run.n) > 0) {
            sink << " (" << DiskImage::sectorLength(run.n) << " B)";
        }
        return;
    }
    sink << "IDs (C,H,R,N)";
    for (const RecordEntry& entry : track.entries) {
        sink << ' ';
        writeTuple(sink, entry.record.id);
        writeTimes(sink, entry.times);
    }
    if (track.countStopped) {
        sink << " ... more not listed";
    } else if (track.listingCut()) {
        sink << " ... " << (track.records - track.listedRecords) << " more not listed";
    }
}

void writeTrackLine(int disk, const TrackSummary& track, ReportSink& sink) {
    sink << "  track " << padded(track.track, kTrackColumn) << ": "
         << (track.countStopped ? "more than " : "") << track.records
         << (track.records == 1 && !track.countStopped ? " record" : " records");
    if (track.records > 0) {
        sink << ", ";
        writeIds(sink, track);
    }
    if (track.joins) {
        sink << ", joins ";
        writeJoinedPlace(sink, disk, track.joined);
    }
    writeFindings(sink, track);
    sink << '\n';
}

void writeTracks(Inspector& inspector, int disk, ReportSink& sink) {
    sink << "\ntracks of disk " << disk << " (track index: records, sector IDs):\n";
    bool any = false;
    inspector.tracks(disk, [&](const TrackSummary& track) {
        writeTrackLine(disk, track, sink);
        any = true;
        return sink.ok();
    });
    if (!any) {
        sink << "  no track lists a record\n";
    }
}

void writePlanCheck(Inspector& inspector, ReportSink& sink) {
    sink << "\nvantrex's files from disk 0 (bytes delivered of bytes wanted):\n";
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const WindowSummary check = inspector.window(output);
        const plan::Window& window = check.window;
        const std::string_view name = window.name;
        sink << "  " << name
             << std::string(name.size() < kFileColumn ? kFileColumn - name.size() : 1, ' ')
             << "track " << padded(window.track, kTrackColumn) << " C " << window.c << " H "
             << window.h << " R " << window.r << ": " << check.end.delivered << " of "
             << window.length;
        if (check.end.held > check.end.delivered) {
            sink << " (" << check.end.held << " held)";
        }
        if (check.isShort()) {
            const SectorPlace& at = check.end.at;
            sink << ", stopped at track " << at.track << " C " << at.id.c << " H " << at.id.h
                 << " R " << at.id.r << " N " << at.id.n;
        }
        sink << '\n';
    }
}

}  // namespace

void writeTextReport(DiskImage& image, int disk, ReportSink& sink) {
    Inspector inspector(image);
    if (image.diskCount() == 0) {
        sink << "no disks: the image holds no complete disk header\n";
    }
    for (int i = 0; i < image.diskCount() && sink.ok(); ++i) {
        writeDiskLine(inspector.disk(i), sink);
    }
    writeTracks(inspector, disk, sink);
    writePlanCheck(inspector, sink);
}

}  // namespace vantrex::info
