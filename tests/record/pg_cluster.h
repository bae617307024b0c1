// A PostgreSQL server on a temporary cluster of its own, for the tests: made with initdb,
// run by an unprivileged user (nobody, when the tests run as root), listening only on a
// Unix socket in the cluster's folder, and ended by its process id.
#pragma once

#include <string>

#include "tests/support/temp_files.h"

namespace testsupport {

class PgCluster {
 public:
  PgCluster();
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // Why there is no server (ZENTOR_NO_POSTGRES=1, or the programs are missing); empty when
  // it runs.
  const std::string& skipReason() const { return skip_; }
  // The URI a station is given.
  std::string Uri() const;
  // Stops the server (fast shutdown) and starts it again on the same cluster.
  void Stop();
  void Start();
  // psql's unaligned output of sql, rows on lines, fields separated by '|'.
  std::string Query(const std::string& sql) const;

 private:
  std::string AsOwner(const std::string& command) const;
  TempDir dir_{"zentor-pg"};
  std::string bin_, owner_, skip_;
  bool running_ = false;
};

}  // namespace testsupport
