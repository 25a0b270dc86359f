/*
 * Checks how a sampler description becomes an exact byte key and how the cache answers requests it
 * cannot serve. The key tests call the static key() directly and need no services, while the cache
 * tests build a cache on harness settings and pass a null device. In get(), the filler receives
 * the settings and a description preset with defaults, the result is keyed, and creation comes
 * after that. The error traces tell at which of these steps a request stopped, and a refused or
 * failed request leaves the cache empty.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics/SamplerCache.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// Everything but sType is zero, so the enumerations take their first values, such as
		// nearest filtering and repeat addressing. These are not the cache's own defaults: maxLod
		// is 0 here, while get() starts from 1000.
		VkSamplerCreateInfo
		plainDescription () noexcept
		{
			VkSamplerCreateInfo createInfo{};
			createInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;

			return createInfo;
		}

		// Returned from a braced list, so the harness is built directly in the caller's variable
		// and needs no copy or move.
		Tests::PrimaryServicesHarness
		makeServices ()
		{
			return {Identification{"OvalisSamplerCacheTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
		}
	}

	TEST(SamplerCacheKey, ChainedStructuresCountByContentNeverByAddress)
	{
		auto createInfo = plainDescription();

		// The first two structures hold the same content at different addresses, and the third
		// differs in its mode. Equal keys for the first two rule out the pointer as part of the
		// key; a different key for the third shows that the mode is part of it.
		VkSamplerReductionModeCreateInfo minimum{VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO, nullptr, VK_SAMPLER_REDUCTION_MODE_MIN};
		VkSamplerReductionModeCreateInfo minimumElsewhere = minimum;
		VkSamplerReductionModeCreateInfo maximum{VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO, nullptr, VK_SAMPLER_REDUCTION_MODE_MAX};

		Base::ExactKey plain;
		Base::ExactKey first;
		Base::ExactKey second;
		Base::ExactKey other;

		// The unchained key is the reference for the rest of the test. Its first 21 bytes are an
		// 8-byte length, low byte first, of 0x0D = 13, followed by the 13 letters of the class
		// text.
		ASSERT_TRUE(SamplerCache::key(createInfo, plain));
		createInfo.pNext = &minimum;
		ASSERT_TRUE(SamplerCache::key(createInfo, first));
		createInfo.pNext = &minimumElsewhere;
		ASSERT_TRUE(SamplerCache::key(createInfo, second));
		createInfo.pNext = &maximum;
		ASSERT_TRUE(SamplerCache::key(createInfo, other));

		EXPECT_EQ(first, second);
		EXPECT_NE(first, other);
		// The chain counts by being there at all: the sampler's own fields are identical in both
		// descriptions.
		EXPECT_NE(first, plain);

		/* The key begins with the class text, length first. */
		EXPECT_EQ(plain.bytes().substr(0, 21), std::string_view("\x0D\0\0\0\0\0\0\0VulkanSampler", 21));

		/* One field changed is another key. */
		createInfo.pNext = nullptr;
		// With the chain cleared, maxLod is the one difference from the plain description, 999
		// against 0.
		createInfo.maxLod = 999.0F;
		Base::ExactKey lod;
		ASSERT_TRUE(SamplerCache::key(createInfo, lod));
		EXPECT_NE(lod, plain);

		/* The output is rebuilt, never appended to. */
		ASSERT_TRUE(SamplerCache::key(createInfo, lod));
		// lod has been written twice by now and fresh once. They could not be equal if the second
		// call had added its bytes after the first.
		Base::ExactKey fresh;
		ASSERT_TRUE(SamplerCache::key(createInfo, fresh));
		EXPECT_EQ(lod, fresh);
	}

	TEST(SamplerCacheKey, EachOfTheSixteenFieldsMakesItsOwnKey)
	{
		// An entry changes one field away from its zero value, so a field left out of the key
		// would give the plain key again.
		const std::vector< std::pair< const char *, std::function< void (VkSamplerCreateInfo &) > > > changes{
			{"flags", [] (VkSamplerCreateInfo & info) { info.flags = VK_SAMPLER_CREATE_SUBSAMPLED_BIT_EXT; }},
			{"magFilter", [] (VkSamplerCreateInfo & info) { info.magFilter = VK_FILTER_LINEAR; }},
			{"minFilter", [] (VkSamplerCreateInfo & info) { info.minFilter = VK_FILTER_LINEAR; }},
			{"mipmapMode", [] (VkSamplerCreateInfo & info) { info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR; }},
			{"addressModeU", [] (VkSamplerCreateInfo & info) { info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE; }},
			{"addressModeV", [] (VkSamplerCreateInfo & info) { info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE; }},
			{"addressModeW", [] (VkSamplerCreateInfo & info) { info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE; }},
			{"mipLodBias", [] (VkSamplerCreateInfo & info) { info.mipLodBias = 0.5F; }},
			{"anisotropyEnable", [] (VkSamplerCreateInfo & info) { info.anisotropyEnable = VK_TRUE; }},
			{"maxAnisotropy", [] (VkSamplerCreateInfo & info) { info.maxAnisotropy = 4.0F; }},
			{"compareEnable", [] (VkSamplerCreateInfo & info) { info.compareEnable = VK_TRUE; }},
			{"compareOp", [] (VkSamplerCreateInfo & info) { info.compareOp = VK_COMPARE_OP_LESS; }},
			{"minLod", [] (VkSamplerCreateInfo & info) { info.minLod = 1.0F; }},
			{"maxLod", [] (VkSamplerCreateInfo & info) { info.maxLod = 1.0F; }},
			{"borderColor", [] (VkSamplerCreateInfo & info) { info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE; }},
			{"unnormalizedCoordinates", [] (VkSamplerCreateInfo & info) { info.unnormalizedCoordinates = VK_TRUE; }},
			/* Negative zero has other bits than zero: the floats go by their bits. */
			{"mipLodBias -0", [] (VkSamplerCreateInfo & info) { info.mipLodBias = -0.0F; }}};

		// Holds the bytes met so far; emplace() reports false for a repeat. With the plain key
		// entered first, the 16 fields and the negative zero must bring it to 18 distinct keys.
		std::set< std::string > keys;
		Base::ExactKey key;

		ASSERT_TRUE(SamplerCache::key(plainDescription(), key));
		keys.emplace(key.bytes());

		for ( const auto & [field, change] : changes )
		{
			// Starting again from the plain description keeps the changes from piling up, so a new
			// key is due to the named field alone.
			auto createInfo = plainDescription();
			change(createInfo);

			ASSERT_TRUE(SamplerCache::key(createInfo, key)) << field;
			EXPECT_TRUE(keys.emplace(key.bytes()).second) << field << " gives a key already seen";
		}
	}

	TEST(SamplerCacheKey, ChainsTheCacheCannotCompareAreRefused)
	{
		Base::ExactKey key;

		/* A structure of a kind the key does not know. */
		VkSamplerYcbcrConversionInfo conversion{VK_STRUCTURE_TYPE_SAMPLER_YCBCR_CONVERSION_INFO, nullptr, VK_NULL_HANDLE};
		auto createInfo = plainDescription();
		createInfo.pNext = &conversion;
		// An unknown structure has to be refused rather than skipped, otherwise two samplers that
		// differ only in that structure would share a key.
		EXPECT_FALSE(SamplerCache::key(createInfo, key));

		/* A chain of the most structures is keyed; one more is refused (also a chain that loops). */
		std::vector< VkSamplerReductionModeCreateInfo > chain(SamplerCache::MaxChainedStructures + 1, VkSamplerReductionModeCreateInfo{VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO, nullptr, VK_SAMPLER_REDUCTION_MODE_MIN});

		// Links the whole vector, which is one structure longer than the limit; the last element
		// keeps the null pointer it was built with.
		for ( size_t index = 0; index + 1 < chain.size(); ++index )
		{
			chain[index].pNext = &chain[index + 1];
		}

		// Cutting the link here leaves exactly the maximum number of structures. Restoring it
		// below makes the chain one too long, so both sides of the limit are tested.
		chain[SamplerCache::MaxChainedStructures - 1].pNext = nullptr;
		createInfo.pNext = chain.data();
		EXPECT_TRUE(SamplerCache::key(createInfo, key));

		chain[SamplerCache::MaxChainedStructures - 1].pNext = &chain[SamplerCache::MaxChainedStructures];
		EXPECT_FALSE(SamplerCache::key(createInfo, key));

		// Element 1 now points back to element 0. Such a loop has no null pointer to end on, so it
		// is the limit on the count that ends the walk.
		chain[1].pNext = chain.data();
		EXPECT_FALSE(SamplerCache::key(createInfo, key));

		/* A custom border colour counts by its components and format. */
		VkSamplerCustomBorderColorCreateInfoEXT red{VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT, nullptr, {}, VK_FORMAT_R8G8B8A8_UNORM};
		// Red and green differ in their components, and the third border differs from red in its
		// format alone, so three keys appear only if both properties count.
		red.customBorderColor.float32[0] = 1.0F;
		auto green = red;
		green.customBorderColor.float32[0] = 0.0F;
		green.customBorderColor.float32[1] = 1.0F;
		auto otherFormat = red;
		otherFormat.format = VK_FORMAT_R8G8B8A8_SRGB;

		std::set< std::string > keys;

		for ( const auto * border : {&red, &green, &otherFormat} )
		{
			createInfo.pNext = border;
			ASSERT_TRUE(SamplerCache::key(createInfo, key));
			keys.emplace(key.bytes());
		}

		EXPECT_EQ(keys.size(), 3U);
	}

	TEST(SamplerCache, TheFillerStartsFromTheDefaultsAndNothingIsStoredWithoutADevice)
	{
		auto services = makeServices();
		SamplerCache cache{services.settings()};
		Tests::TraceCapture traces;

		Settings * seenSettings = nullptr;
		VkSamplerCreateInfo seen{};

		// The filler runs before creation fails on the null device, which lets the defaults be
		// seen without a GPU. The description is copied out so that it can be checked after the
		// call.
		const auto sampler = cache.get(nullptr, "Defaults", [&] (Settings & settings, VkSamplerCreateInfo & createInfo) {
			seenSettings = &settings;
			seen = createInfo;
		});

		EXPECT_EQ(sampler, nullptr);
		// A failed creation is not remembered: no null entry is stored for the description.
		EXPECT_EQ(cache.size(), 0U);
		EXPECT_EQ(traces.count(Base::Severity::Error, SamplerCache::TracerTag, "Unable to create a sampler!"), 1U);

		EXPECT_EQ(seenSettings, &services.settings());
		// Besides sType, four of these defaults are not zero values: maxAnisotropy 1, compareOp
		// ALWAYS, maxLod 1000 and the opaque black integer border. A filler needs to set only what
		// should differ from them.
		EXPECT_EQ(seen.sType, VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
		EXPECT_EQ(seen.pNext, nullptr);
		EXPECT_EQ(seen.flags, 0U);
		EXPECT_EQ(seen.magFilter, VK_FILTER_NEAREST);
		EXPECT_EQ(seen.minFilter, VK_FILTER_NEAREST);
		EXPECT_EQ(seen.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
		EXPECT_EQ(seen.addressModeU, VK_SAMPLER_ADDRESS_MODE_REPEAT);
		EXPECT_EQ(seen.addressModeV, VK_SAMPLER_ADDRESS_MODE_REPEAT);
		EXPECT_EQ(seen.addressModeW, VK_SAMPLER_ADDRESS_MODE_REPEAT);
		EXPECT_EQ(seen.mipLodBias, 0.0F);
		EXPECT_EQ(seen.anisotropyEnable, VK_FALSE);
		EXPECT_EQ(seen.maxAnisotropy, 1.0F);
		EXPECT_EQ(seen.compareEnable, VK_FALSE);
		EXPECT_EQ(seen.compareOp, VK_COMPARE_OP_ALWAYS);
		EXPECT_EQ(seen.minLod, 0.0F);
		EXPECT_EQ(seen.maxLod, 1000.0F);
		EXPECT_EQ(seen.borderColor, VK_BORDER_COLOR_INT_OPAQUE_BLACK);
		EXPECT_EQ(seen.unnormalizedCoordinates, VK_FALSE);
	}

	TEST(SamplerCache, AnEmptyFillerOrAnUncomparableChainIsRefusedBeforeTheDevice)
	{
		auto services = makeServices();
		SamplerCache cache{services.settings()};
		Tests::TraceCapture traces;

		// This filler has nothing to call, so it must be tested before use; the request ends in a
		// null sampler and an error that carries the requested name.
		EXPECT_EQ(cache.get(nullptr, "Empty", SamplerCache::Filler{}), nullptr);

		// Static storage lets the captureless lambda name the structure, and keeps the chained
		// pointer valid after the filler has returned and the chain is read for the key.
		static VkSamplerYcbcrConversionInfo conversion{VK_STRUCTURE_TYPE_SAMPLER_YCBCR_CONVERSION_INFO, nullptr, VK_NULL_HANDLE};
		EXPECT_EQ(cache.get(nullptr, "Chained", [] (Settings &, VkSamplerCreateInfo & createInfo) { createInfo.pNext = &conversion; }), nullptr);

		EXPECT_EQ(traces.count(Base::Severity::Error, SamplerCache::TracerTag, "The sampler 'Empty' was requested without a description filler: no sampler."), 1U);
		EXPECT_EQ(traces.count(Base::Severity::Error, SamplerCache::TracerTag, "The sampler 'Chained' chains a structure the sampler cache cannot compare: no sampler."), 1U);

		/* Neither reached the creation. */
		EXPECT_EQ(traces.count(Base::Severity::Error, SamplerCache::TracerTag, "Unable to create a sampler!"), 0U);
		EXPECT_EQ(cache.size(), 0U);
	}
}
