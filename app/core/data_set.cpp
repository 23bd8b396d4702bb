/*
 * Runs a change and its save as one step, restoring the earlier data unless a DataConflictError
 * occurred.
 */
#include "core/data_set.h"

namespace saku {

DataSet::~DataSet() = default;

void DataSet::transaction(const std::function<void()>& change) {
    Data kept = data;
    try {
        change();
        save();
    } catch (const DataConflictError&) {
        throw;
    } catch (...) {
        data = std::move(kept);
        throw;
    }
}

}  // namespace saku
