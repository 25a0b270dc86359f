/*
 * Checks the parser that splits a texture name such as "Brick.Color-Opacity" into a base name and
 * a list of channel groups. The text after the last dot is cut at dashes into purposes, and each
 * purpose takes the next free channels, up to four in all. The store passed along decides whether
 * a Direct3D normal map is accepted. A broken rule yields its error code and no groups.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/PixelFactory/TextureName.hpp"

using namespace Ovl::Base::PixelFactory;

namespace
{
	using Group = TextureName::Group;
}

TEST(TextureNameTest, ValidNamesGiveTheirChannelGroups)
{
	const auto colour = TextureName::parse("Brick.Color", TextureStore::GPU);
	ASSERT_EQ(colour.error, TextureNameError::Valid);
	EXPECT_EQ(colour.name, "Brick");
	EXPECT_EQ(colour.groupCount, 1U);
	// A group reads as purpose, first channel, channel count: colour fills channels 0 to 2.
	EXPECT_EQ(colour.groups[0], (Group{TexturePurpose::Color, 0, 3}));
	EXPECT_EQ(colour.channelCount, 3U);
	EXPECT_TRUE(colour.isColor);

	const auto opacity = TextureName::parse("Brick.Color-Opacity", TextureStore::GPU);
	ASSERT_EQ(opacity.error, TextureNameError::Valid);
	// Opacity starts at 3, right after the three colour channels.
	EXPECT_EQ(opacity.groups[1], (Group{TexturePurpose::Opacity, 3, 1}));
	EXPECT_EQ(opacity.channelCount, 4U);

	// Four purposes of one channel each fill the texture exactly; none holds colour, so isColor
	// stays false.
	const auto packed = TextureName::parse("Brick.Roughness-Metalness-AmbientOcclusion-Displacement", TextureStore::GPU);
	ASSERT_EQ(packed.error, TextureNameError::Valid);
	EXPECT_EQ(packed.groupCount, 4U);
	EXPECT_EQ(packed.groups[3], (Group{TexturePurpose::Displacement, 3, 1}));
	EXPECT_FALSE(packed.isColor);

	const auto normal = TextureName::parse("textures/Brick.NormalGL", TextureStore::GPU);
	ASSERT_EQ(normal.error, TextureNameError::Valid);
	// The folder stays part of the name; only the purpose suffix is removed.
	EXPECT_EQ(normal.name, "textures/Brick");
	EXPECT_TRUE(normal.isNormalMap());
	EXPECT_FALSE(normal.find(TexturePurpose::Roughness).has_value());
	EXPECT_EQ(normal.find(TexturePurpose::NormalGL), (Group{TexturePurpose::NormalGL, 0, 2}));

	const auto dotted = TextureName::parse("Brick.old.Color", TextureStore::GPU);
	ASSERT_EQ(dotted.error, TextureNameError::Valid);
	// Only the last dot separates the purposes, so earlier dots belong to the name.
	EXPECT_EQ(dotted.name, "Brick.old");

	// The same name is refused for the GPU store in the next test; only the source store takes it.
	EXPECT_EQ(TextureName::parse("Brick.NormalDX", TextureStore::Source).error, TextureNameError::Valid);
	EXPECT_EQ(TextureName::parse("Glow.Emission-Opacity", TextureStore::GPU).error, TextureNameError::Valid);
}

TEST(TextureNameTest, TheFirstBrokenRuleIsReported)
{
	struct Case
	{
		const char * name;
		TextureNameError error;
	};

	// The rows also fix the order of the checks. "Color-Opacity-Roughness" breaks two rules, and
	// its 3 + 1 + 1 = 5 channels are reported before the mix of colour and linear data.
	// "NormalGL-Roughness" needs only three channels, yet fails because a normal map shares with
	// nothing. In "textures.old/Brick" the dot lies in the folder, so no purpose is found.
	const Case cases[] = {
		{"", TextureNameError::NoPurpose},
		{"Brick", TextureNameError::NoPurpose},
		{"textures.old/Brick", TextureNameError::NoPurpose},
		{".Color", TextureNameError::NoTextureName},
		{"textures/.Color", TextureNameError::NoTextureName},
		{"Brick.", TextureNameError::EmptyToken},
		{"Brick.Color-", TextureNameError::EmptyToken},
		{"Brick.-Color", TextureNameError::EmptyToken},
		{"Brick.Roughness--Metalness", TextureNameError::EmptyToken},
		{"Brick.color", TextureNameError::OutOfVocabulary},
		{"Brick.Roughness-Roughness", TextureNameError::RepeatedToken},
		{"Brick.Color-Opacity-Roughness", TextureNameError::TooManyChannels},
		{"Brick.Roughness-Metalness-AmbientOcclusion-Displacement-Opacity", TextureNameError::TooManyChannels},
		{"Brick.NormalGL-Roughness", TextureNameError::SharedNormalMap},
		{"Brick.NormalDX", TextureNameError::NormalDXInStore},
		{"Brick.Opacity-Color", TextureNameError::ColorNotFirst},
		{"Brick.Color-Roughness", TextureNameError::ColorWithLinearData},
		{"Brick.Emission-Metalness", TextureNameError::ColorWithLinearData},
		/* The first rule broken ends the parse: later tokens are not looked at. */
		{"Brick.Roughness-bogus-", TextureNameError::OutOfVocabulary},
	};

	for ( const auto & entry : cases )
	{
		const auto parsed = TextureName::parse(entry.name, TextureStore::GPU);
		EXPECT_EQ(parsed.error, entry.error) << '"' << entry.name << "\" gave " << to_cstring(parsed.error);
		// Groups read before the failing token must not remain: "Brick.Color-" gives no colour
		// group.
		EXPECT_EQ(parsed.groupCount, 0U) << entry.name;
	}
}

TEST(TextureNameTest, NamesAndTexts)
{
	EXPECT_STREQ(to_cstring(TexturePurpose::AmbientOcclusion), "AmbientOcclusion");
	// 9 names no purpose and must reach the fallback text. An enumerator added with this value
	// would break the check; the same holds for 11 below.
	EXPECT_STREQ(to_cstring(static_cast< TexturePurpose >(9)), "Unknown");
	EXPECT_STREQ(to_cstring(TextureNameError::NormalDXInStore), "a Direct3D normal map (NormalDX) is a source only: bake it to NormalGL");
	EXPECT_STREQ(to_cstring(static_cast< TextureNameError >(11)), "unknown error");
	EXPECT_EQ(texturePurposeFromToken("Emission"), TexturePurpose::Emission);
	// Tokens are matched with their exact case, and an unknown one gives an empty optional.
	EXPECT_FALSE(texturePurposeFromToken("emission").has_value());
	EXPECT_EQ(texturePurposeChannelCount(TexturePurpose::NormalDX), 2U);
	EXPECT_EQ(texturePurposeChannelCount(TexturePurpose::Emission), 3U);
	EXPECT_EQ(texturePurposeChannelCount(TexturePurpose::Opacity), 1U);

	const TextureName fresh;
	// A name that was never parsed must not pass for a valid one.
	EXPECT_EQ(fresh.error, TextureNameError::NoPurpose);
	EXPECT_FALSE(fresh.isNormalMap());
}
