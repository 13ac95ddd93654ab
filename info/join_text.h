// Where a track's walk met records an earlier walk went through, in the words
// the text report and the text comparison share: "track 80 after its first
// 352 records".
#ifndef VANTREX_INFO_JOIN_TEXT_H
#define VANTREX_INFO_JOIN_TEXT_H

#include "report_sink.h"
#include "seen_records.h"

namespace vantrex::info {

// The place, with its disk only when it is not `disk`, the walk's own.
inline void writeJoinedPlace(ReportSink& sink, int disk, const SeenRecords::Place& joined) {
    sink << "track " << joined.track;
    if (joined.disk != disk) {
        sink << " of disk " << joined.disk;
    }
    if (joined.record == 0) {
        sink << " at its first record";
    } else {
        sink << " after its first " << joined.record << " records";
    }
}

}  // namespace vantrex::info

#endif
