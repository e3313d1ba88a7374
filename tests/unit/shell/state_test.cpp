/*
 * Registers shared objects in a registry keyed by type and checks that lookup hands back the very
 * same object, that order follows registration, and that a refused second object leaves the first
 * in place.
 */
#include "shell/state.hpp"

#include <gtest/gtest.h>

namespace {

struct A {
  int v = 1;
};
struct B {};

TEST(StateRegistry, LooksUpByTypeAndKeepsRegistrationOrder) {
  shell::StateRegistry r;
  auto a = std::make_shared<A>();
  EXPECT_TRUE(r.manage(std::make_shared<B>()));
  EXPECT_TRUE(r.manage(a));
  EXPECT_EQ(r.try_get<A>().get(), a.get());
  EXPECT_EQ(r.order(), (std::vector<std::type_index>{typeid(B), typeid(A)}));
}

TEST(StateRegistry, RefusesASecondStateOfOneTypeAndAnswersNullForUnknownTypes) {
  shell::StateRegistry r;
  auto first = std::make_shared<A>();
  EXPECT_TRUE(r.manage(first));
  EXPECT_FALSE(r.manage(std::make_shared<A>()));
  EXPECT_EQ(r.try_get<A>().get(), first.get());
  EXPECT_EQ(r.try_get<B>(), nullptr);
}

}  // namespace
