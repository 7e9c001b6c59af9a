// The test build's plug-in "e2e". Its commands, granted to the product's own
// pages in the test build only:
//   transport            "endpoint" or "message": which transport brought the call
//   bytes {size}         raw bytes 0, 1, ... 250, 0, 1, ... of that length
//   text {size}          a JSON string whose JSON text is `size` bytes long
//   channel {channel, items: [{index, message} | {index, bytes[, pattern]} | {index, end: true}]}
//                        delivers each item to the channel, in the order given
//                        (`bytes` bytes of 7, or with `pattern` as `bytes` answers);
//                        answers with the data id of each parked item (null: inline)
//   park {size}          parks that many bytes for the calling document without telling
//                        it (a page that never fetches); answers the data id
//   parked               {bytes, count}: what waits to be fetched, all pages together
#pragma once

#include <memory>

#include "bridge/channels.h"
#include "bridge/plugin.h"
#include "config/permission_data.h"

namespace marlo::e2e {

std::shared_ptr<bridge::Plugin> makeE2ePlugin(std::shared_ptr<bridge::ParkedData> parked);

// Grants every command of the plug-in, and the event plug-in's listen, to
// Local pages in window "main".
config::PermissionTableData e2eGrants();

}  // namespace marlo::e2e
