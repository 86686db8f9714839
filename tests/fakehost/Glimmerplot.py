# test host stand-in
