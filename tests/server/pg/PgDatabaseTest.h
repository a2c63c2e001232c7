// A test on a fresh database of the binary's throwaway cluster; skipped with the reason when
// PostgreSQL's server programs are missing.
#pragma once

#include "PgCluster.h"

#include <gtest/gtest.h>

#include <string>

namespace murvel::server {

class PgDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    cluster_ = murvel::testing::PgCluster::shared(whyNot);
    if (cluster_ == nullptr) GTEST_SKIP() << whyNot;
    url_ = cluster_->newDatabase();
  }

  murvel::testing::PgCluster* cluster_ = nullptr;
  std::string url_;
};

}  // namespace murvel::server
