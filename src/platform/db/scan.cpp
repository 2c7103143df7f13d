#include "platform/db/scan.h"

#include "platform/core/error.h"
#include "platform/db/ntxorder.h"
#include "platform/text/text.h"

#include <algorithm>

namespace rt::db {

RecordScan::RecordScan(WorkArea &area, std::size_t blockBytes) : area_(area) {
    area.flushRecord();
    const auto length = static_cast<std::size_t>(area.table().recordLength());
    perBlock_ = static_cast<std::uint32_t>(std::max<std::size_t>(1, blockBytes / length));
    total_ = area.table().recordCount(!area.exclusive());
    block_.resize(std::size_t(std::min(perBlock_, std::max<std::uint32_t>(total_, 1))) * length);
}

bool RecordScan::next() {
    if (recno_ >= total_)
        return false;
    ++recno_;
    if (recno_ >= blockFirst_ + blockCount_) {
        const std::uint32_t want = std::min(perBlock_, total_ - recno_ + 1);
        blockFirst_ = recno_;
        blockCount_ = area_.table().readRecords(recno_, want, block_.data());
        if (blockCount_ == 0)
            throw RuntimeError(ErrorKind::Read, "record " + std::to_string(recno_) + " cannot be read",
                               area_.path().string());
    }
    image_ = block_.data() + std::size_t(recno_ - blockFirst_) * area_.table().recordLength();
    return true;
}

std::string_view RecordScan::text(int pos) const {
    const FieldDef &f = area_.field(pos);
    return {image_ + f.offset, static_cast<std::size_t>(f.width)};
}

double RecordScan::number(int pos) const { return rt::text::val(text(pos)); }

std::vector<std::uint32_t> orderedRecords(WorkArea &area) {
    area.flushRecord();
    if (area.controllingOrder() == 0) {
        std::vector<std::uint32_t> out(area.table().recordCount(!area.exclusive()));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint32_t>(i + 1);
        return out;
    }
    auto *ntx = dynamic_cast<NtxOrder *>(area.order(area.controllingOrder()));
    if (!ntx)
        throw RuntimeError(ErrorKind::Generic, "the controlling order cannot be walked", area.path().string());
    return ntx->recordsInOrder();
}

} // namespace rt::db
