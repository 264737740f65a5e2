// The browser door: the program runs in a Web Worker of the page, which shows its windows on one
// canvas, hands it the page's input and answers its dialogs with the page's own. The page and
// the worker speak through messages only (page.html, worker.js); the program gives control back
// to the worker's event loop in the system's yield, which ASYNCIFY makes possible in the middle
// of a call.
#pragma once

#include "platform/door.h"
#include "platform/stand_in.h"

namespace kb::web {

platform::Door& door();
// Its dialogs are the page's own: it stands in for the toolkit's and answers them there.
platform::StandIn& stand_in();

} // namespace kb::web
