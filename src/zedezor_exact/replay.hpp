// Replaying a played session by the betting model: the stakes its bets
// carried and the stop that holds when it ends. The sandbox host reads a
// session's ending through these rather than stating the rules again.
#pragma once

#include "pyframe/args.hpp"
#include "pyframe/ref.hpp"

namespace exact {

// replay_stakes(base_unit, initial_balance, progression, won) -> list of
// floats: the stake of every bet and then of the next one. Goal and loss
// limit do not enter the stakes; a loss streak past the sequence's end
// raises IndexError as the model's lookup does.
pyframe::Ref replay_stakes(const pyframe::Args<4>& args);

// first_stop(balance, next_stake, initial_balance, goal, max_loss,
// table_limit) -> "goal", "loss floor", "table limit" or None: the first of
// the session's stops, in the order the session loop checks them, that holds
// at `balance` with `next_stake` to come. `table_limit` None: no limit.
pyframe::Ref first_stop(const pyframe::Args<6>& args);

}  // namespace exact
