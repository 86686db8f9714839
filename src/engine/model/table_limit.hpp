// The table's limit on the stake of one street, when the table has one: a
// session stops once round(bet_amount / 6, 2) would pass it.
#pragma once

#include "engine/model/round.hpp"

#include <optional>

namespace engine::model {

class TableLimit {
public:
    TableLimit() = default;  // no limit: the simulator's table
    // Implicit: an optional per-street limit is one.
    TableLimit(std::optional<double> per_street) : per_street_(per_street) {}

    // A stake on doubles: within the limit, or any stake when none is set.
    bool allows(double bet) const { return !per_street_ || round2(bet / 6) <= *per_street_; }
    bool is_set() const { return per_street_.has_value(); }

private:
    std::optional<double> per_street_;
};

}  // namespace engine::model
