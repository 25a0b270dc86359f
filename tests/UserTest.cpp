/*
 * Starts the user service over a settings store and checks both directions: defaults are written
 * when nothing is stored, and stored values replace them.
 */
#include <gtest/gtest.h>

#include "Settings.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "User.hpp"

using namespace Ovl;
using Ovl::Tests::PrimaryServicesHarness;

TEST(UserService, AFirstStartWritesTheDefaults)
{
	PrimaryServicesHarness services{Identification{"OvalisUserTest", Base::Version{1, 0, 0}, "Example", "example.org"}, {}};
	User user{services.primaryServices()};

	EXPECT_EQ(user.identifier(), 0U);
	EXPECT_EQ(user.accountName(), "John.Doe");

	ASSERT_TRUE(user.initialize());

	EXPECT_TRUE(services.settings().variableExists(UserIDKey));
	EXPECT_TRUE(services.settings().variableExists(UserAccountNameKey));
	// The fallback 99 differs from the expected 0, so a missing key could not pass for a stored
	// zero.
	EXPECT_EQ(services.settings().get< uint64_t >(UserIDKey, 99), 0U);
	EXPECT_EQ(services.settings().get< std::string >(UserAccountNameKey, ""), "John.Doe");
	EXPECT_TRUE(user.terminate());
}

TEST(UserService, StoredValuesAreRead)
{
	PrimaryServicesHarness services{Identification{"OvalisUserTest", Base::Version{1, 0, 0}, "Example", "example.org"}, {}};
	// The largest 64-bit unsigned value, which a detour through a signed integer or a double would
	// not preserve. It is stored before initialize(), which reads it.
	services.settings().set< uint64_t >(UserIDKey, 18446744073709551615ULL);
	services.settings().set< std::string >(UserAccountNameKey, "Ada.Lovelace");
	User user{services.primaryServices()};

	ASSERT_TRUE(user.initialize());

	EXPECT_EQ(user.identifier(), 18446744073709551615ULL);
	EXPECT_EQ(user.accountName(), "Ada.Lovelace");
}
