/*
 * Pins the exact texts that Identification builds from an application name, version, organization
 * and domain: the reversed, lower-cased identifier and the one-line descriptions of application
 * and engine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Identification.hpp"

using Ovl::Identification;
using Ovl::Base::Version;

TEST(IdentificationTest, ReverseIdentifierReversesEveryDomainPart)
{
	struct ReverseCase
	{
		const char * domain;
		const char * application;
		std::string expected;
	};

	// Empty parts survive the reversal: "a..b" splits into a, an empty part and b, comes back as
	// "b..a", then ".g" is appended. The dot before the application stays even when both texts are
	// null.
	const std::vector< ReverseCase > cases{
		{"alpha.beta", "Gamma", "beta.alpha.gamma"},
		{"Example.ORG", "MyGame", "org.example.mygame"},
		{"studio.example.org", "Game", "org.example.studio.game"},
		{"local", "Game", "local.game"},
		{"a..b", "G", "b..a.g"},
		{"a.", "G", ".a.g"},
		{"", "G", ".g"},
		{"example.org", "", "org.example."},
		{nullptr, nullptr, "."},
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.expected);

		const Identification identification{testCase.application, Version{1, 0, 0}, "Org", testCase.domain};
		EXPECT_EQ(identification.reverseIdentifier(), testCase.expected);
	}
}

TEST(IdentificationTest, TextsNameTheApplicationAndTheEngine)
{
	const Identification identification{"Space Game", Version{2, 10, 4}, "Star Studio", "star-studio.example"};

	EXPECT_EQ(identification.applicationName(), "Space Game");
	EXPECT_EQ(identification.applicationVersion(), (Version{2, 10, 4}));
	EXPECT_EQ(identification.organizationName(), "Star Studio");
	EXPECT_EQ(identification.domainName(), "star-studio.example");
	EXPECT_EQ(identification.applicationIdentification(), "Space Game (2.10.4) - Star Studio");

	/* The build date is the compiler's date text of the library, as "Nov 12 2026". */
	const std::string prefix{"Ovalis (1.3.0, base 1.6.0; linux-64bit-x86_64; "};
	const auto & engine = identification.engineIdentification();
	// __DATE__ always has eleven characters, so only its length is borrowed: the library may have
	// been compiled on another day. The extra 1 is the closing parenthesis.
	ASSERT_EQ(engine.size(), prefix.size() + std::string{__DATE__}.size() + 1);
	EXPECT_EQ(engine.substr(0, prefix.size()), prefix);
	// Days below ten are padded with a space, hence the blank allowed in the first day position.
	EXPECT_THAT(engine.substr(prefix.size()), ::testing::MatchesRegex("[A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4}\\)"));
	EXPECT_EQ(Identification::EngineVersion, (Version{1, 3, 0}));
}
