// Collection: moving what the agent recorded on a client into the console's
// store, and merging it with what the store holds already.
//
// The client's ADMIN$ share must be connected before any of this runs
// (ClientConnection::ConnectShare or EstablishAllConnections). Everything
// runs on the caller's thread; collections of different clients may run at
// once (they use different folders), two of the same client must not.
// Nothing here adds a status line: a file that cannot be read or written
// is left where it is and collection goes on with the next.
//
// A client's file is deleted only after its content is in the store: a
// collection that stops half-way (a lost connection, a console that ends)
// leaves the rest on the client for the next collection. The merged scan
// history goes into the store after the scan logs it names, in one rename,
// and the client's history is deleted right after; the day counts follow.
// A collection cut short before the rename is repeated whole under the
// same numbers, so no scan is lost and none is counted twice.
#pragma once

#include <cstdint>
#include <string>

#include "VXAdmin/store/all_spy_found.h"
#include "VXAdmin/store/store_layout.h"

namespace vxadmin::store {

struct CollectionOptions {
  // Pause after every pair a merge or the summary handles, so that a large
  // log does not monopolise the console's processor. Scaled by the host's
  // courtesy pause setting; 0 for none.
  uint32_t per_key_pause_ms = 10;
};

class ClientLogStore {
 public:
  // `all_spy_found` (not owned, must outlive this object) receives the spies
  // of every summary written; null when nobody keeps that list.
  ClientLogStore(StoreLayout layout, AllSpyFoundMap* all_spy_found, CollectionOptions options = {});

  const StoreLayout& layout() const { return layout_; }

  // The whole collection of one client: its active monitor logs, its scan
  // history with the scan logs, then its last-scan summary. A client without
  // ScanHistory.ini gives only its monitor logs.
  void GetScanHistoryFromRemotePC(const std::string& host);

  // Moves every file of the client's LiveMonitorLogFolder into
  // root\LiveMonitorLogFolder\<host>; a file the store has already receives
  // the client's pairs (a client's pair replaces a stored one of the same key).
  void CopyLiveMonitorLogFromClient(const std::string& host);

  // Moves every file of the client's LogFolder into root\LogFolder\<host>
  // under its own name and counts each scan log into its day's count file.
  void CopyLogFolderFrmClient(const std::string& host);

  // Moves the client's scan log <remote_section>.txt to the store as
  // <local_section>.txt and counts it into its day. False when it could not
  // be copied (the client's file then stays).
  bool CopyScanLogFromClient(const std::string& host, const std::string& remote_section,
                             const std::string& local_section);

  // Counts the scan log at `path` (a store path "...\<day>#<n>.txt") into
  // the day count file "...\<day>.db": each spy named in the log once per
  // scan, a scan already counted last for a spy not again. A name without
  // "#", an unreadable log or an unreadable count file changes nothing.
  void MergeScanLogIntoDayCount(const std::string& path);

  // Merges the string map file `incoming` into `existing` (incoming pairs
  // replace existing ones of the same key) and deletes `incoming`. True
  // when the merged content is in `existing`; false, both files as they
  // were, when either cannot be read or the result cannot be written.
  bool MergeStringMapFile(const std::string& existing, const std::string& incoming);

  // Writes root\LogFolder\<host>\SpyFound.txt, the names of the spies of
  // the host's last stored scan, and records each in AllSpyFoundMap. Does
  // nothing when the host has no stored history or its last scan log
  // cannot be read.
  void WriteSpyFoundSummary(const std::string& host);

  // Appends the client's SpySignatures.txt to root\SpywareSignatures.txt,
  // then empties the client's file. The client's file is left as it was
  // when the append fails (and the store's file is cut back to where it
  // ended). False only then.
  bool CollectSpySignatures(const std::string& host);

 private:
  bool Usable(const std::string& host) const;
  void Pause() const;
  // Copies the client's scan log into the store, counting it into its day
  // when `count`; the client's file stays. True when copied.
  bool TakeScanLog(const std::string& host, const std::string& remote_section, const std::string& local_section,
                   bool count);
  void MergeScanHistory(const std::string& host, const std::string& remote_bytes, const std::string& local_file);

  StoreLayout layout_;
  AllSpyFoundMap* all_spy_found_;
  CollectionOptions options_;
};

}  // namespace vxadmin::store
