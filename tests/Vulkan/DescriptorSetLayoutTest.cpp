/*
 * Checks how a descriptor set layout collects bindings, hashes them, prints them and becomes a
 * Vulkan object. Most tests pass a null device, because declaring, hashing and printing work
 * without one; those on the device fixture cover creation and destruction. The order they rely on
 * is declare, then createOnHardware, after which further declarations are refused. Immutable
 * samplers are tested twice, once by reading back the stored pointer and once through the device,
 * since the layout must not depend on the caller's array staying alive.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Support/TraceCapture.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Sampler.hpp"

using namespace Ovl::Vulkan;
using Ovl::Base::Severity;

namespace
{
	using DescriptorSetLayoutTest = Ovl::Tests::VulkanDeviceFixture;

	// Fixes the descriptor count at 1; a test that needs an array of descriptors changes
	// descriptorCount on the returned value.
	constexpr VkDescriptorSetLayoutBinding
	binding (uint32_t number, VkDescriptorType type, VkShaderStageFlags stages = VK_SHADER_STAGE_FRAGMENT_BIT, const VkSampler * samplers = nullptr)
	{
		return {number, type, 1, stages, samplers};
	}

	// The text of a streamed pointer, null included, depends on the standard library, so the
	// expected string is built with the same operator instead of a literal.
	std::string
	pointerText (const void * pointer)
	{
		std::ostringstream text;
		text << pointer;

		return text.str();
	}

	/* Fake handles: only their values enter the hash. */
	const std::array< VkSampler, 2 > SamplersA{reinterpret_cast< VkSampler >(uintptr_t{0x1000}), reinterpret_cast< VkSampler >(uintptr_t{0x2000})};
}

TEST(DescriptorSetLayoutDeclareTest, RefusesDuplicatesAndTheInvalidType)
{
	Ovl::Tests::TraceCapture capture;
	DescriptorSetLayout layout{nullptr, "Duplicates"};

	EXPECT_TRUE(layout.declare(binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)));
	EXPECT_TRUE(layout.declare(binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)));
	// Number 0 is taken, and the different descriptor type does not make it a new binding.
	EXPECT_FALSE(layout.declare(binding(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)));
	EXPECT_FALSE(layout.declare(binding(2, VK_DESCRIPTOR_TYPE_MAX_ENUM)));

	// Two accepted and two refused declarations leave two entries in each array. Bindings and
	// flags are matched by index, so a refusal must add to neither.
	EXPECT_EQ(layout.bindings().size(), 2U);
	EXPECT_EQ(layout.bindingFlags().size(), 2U);
	EXPECT_EQ(capture.count(Severity::Error, DescriptorSetLayout::TracerTag, "Binding #0 already declared in this descriptor set layout !"), 1U);
	EXPECT_EQ(capture.count(Severity::Error, DescriptorSetLayout::TracerTag, "Invalid descriptor type !"), 1U);
}

TEST(DescriptorSetLayoutDeclareTest, SeventeenthBindingThrows)
{
	DescriptorSetLayout layout{nullptr, "Full"};

	// Numbers 0 to 15 fill the fixed capacity of 16.
	for ( uint32_t number = 0; number < DescriptorSetLayout::MaxBindings; ++number )
	{
		ASSERT_TRUE(layout.declare(binding(number, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)));
	}

	try
	{
		// Number 16 has not been used, so the duplicate check cannot be what stops it. Overflow
		// throws, whereas a duplicate or an invalid type returns false.
		layout.declare(binding(16, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER));
		FAIL() << "a 17th binding was accepted";
	}
	catch ( const std::length_error & error )
	{
		EXPECT_STREQ(error.what(), "StaticVector::emplace_back: Capacity exceeded!");
	}

	/* The binding and its flags stay paired. */
	EXPECT_EQ(layout.bindings().size(), 16U);
	EXPECT_EQ(layout.bindingFlags().size(), 16U);
}

TEST(DescriptorSetLayoutDeclareTest, KeepsItsOwnCopyOfTheImmutableSamplers)
{
	DescriptorSetLayout layout{nullptr, "Immutable"};

	{
		// The source array lives only in this block and is nulled before it ends, so a layout that
		// had kept the caller's pointer could not return the original handles below.
		auto samplers = SamplersA;
		auto declared = binding(0, VK_DESCRIPTOR_TYPE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT, samplers.data());
		// Vulkan reads descriptorCount entries from pImmutableSamplers, so 2 makes both handles
		// part of the declaration.
		declared.descriptorCount = 2;
		ASSERT_TRUE(layout.declare(declared));
		samplers.fill(VK_NULL_HANDLE);
	}

	const auto * kept = layout.bindings()[0].pImmutableSamplers;
	ASSERT_NE(kept, nullptr);
	EXPECT_EQ(kept[0], SamplersA[0]);
	EXPECT_EQ(kept[1], SamplersA[1]);
}

// The expected value is a written constant, so a change to the hashed fields, their order or the
// mixing step fails here even when the new hash is consistent with itself.
TEST(DescriptorSetLayoutHashTest, PlainLayoutKeepsTheUsualCombination)
{
	DescriptorSetLayout::Bindings bindings;
	bindings.emplace_back(binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT));

	/* count, flags, then number, type, count and stages, each through h ^= v + 0x9E3779B9 + (h << 6) + (h >> 2). */
	EXPECT_EQ(DescriptorSetLayout::computeHash(bindings, 0), 0x29b554d908d4e6faULL);
	/* Zero binding flags are the same as none. */
	EXPECT_EQ(DescriptorSetLayout::computeHash(bindings, 0, {0}), 0x29b554d908d4e6faULL);
}

TEST(DescriptorSetLayoutHashTest, EveryDifferenceOfContentChangesTheHash)
{
	using Bindings = DescriptorSetLayout::Bindings;
	using Flags = DescriptorSetLayout::BindingFlags;

	const auto ubo = binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
	const auto image = binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
	// Differs from the plain image binding only in its sampler pointer, and from immutableB only
	// in the handle behind that pointer.
	auto immutableA = binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT, &SamplersA[0]);
	auto immutableB = binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT, &SamplersA[1]);

	const auto reference = DescriptorSetLayout::computeHash(Bindings{ubo, image}, 0);
	// Equal content must give an equal hash; without this, the inequalities below would also hold
	// for a hash that changes on every call.
	EXPECT_EQ(DescriptorSetLayout::computeHash(Bindings{ubo, image}, 0), reference);

	struct Case
	{
		const char * what;
		uint64_t hash;
	};

	// The same flag is placed once on the second and once on the first binding, so a hash that
	// ignores which binding carries it would fail.
	const std::array< Case, 7 > cases{{
		{"bindings in another order", DescriptorSetLayout::computeHash(Bindings{image, ubo}, 0)},
		{"creation flags", DescriptorSetLayout::computeHash(Bindings{ubo, image}, VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT)},
		{"binding flags on the second binding", DescriptorSetLayout::computeHash(Bindings{ubo, image}, 0, Flags{0, VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT})},
		{"binding flags on the first binding", DescriptorSetLayout::computeHash(Bindings{ubo, image}, 0, Flags{VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT, 0})},
		{"an immutable sampler", DescriptorSetLayout::computeHash(Bindings{ubo, immutableA}, 0)},
		{"another immutable sampler", DescriptorSetLayout::computeHash(Bindings{ubo, immutableB}, 0)},
		{"another stage", DescriptorSetLayout::computeHash(Bindings{ubo, binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_VERTEX_BIT)}, 0)},
	}};

	for ( size_t index = 0; index < cases.size(); ++index )
	{
		EXPECT_NE(cases[index].hash, reference) << cases[index].what;

		// Starting at index + 1 compares each pair once: 7 cases give 21 pairs, besides the 7
		// comparisons with the reference.
		for ( size_t other = index + 1; other < cases.size(); ++other )
		{
			EXPECT_NE(cases[index].hash, cases[other].hash) << cases[index].what << " / " << cases[other].what;
		}
	}
}

TEST(DescriptorSetLayoutTextTest, ListsEveryBinding)
{
	DescriptorSetLayout layout{nullptr, "Text"};
	ASSERT_TRUE(layout.declare(binding(2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT)));

	// The layout was never created, so its handle prints as null. Type 7 is the value of
	// VK_DESCRIPTOR_TYPE_STORAGE_BUFFER and 32 is VK_SHADER_STAGE_COMPUTE_BIT (0x20).
	const std::string expected{
		"Descriptor set layout @" + pointerText(nullptr) + " () :\n"
		"Set layout binding : 2\n"
		"\tDescriptor type: 7\n"
		"\tDescriptor count: 1\n"
		"\tStage flags: 32\n"
		"\tImmutable Samplers: " + pointerText(nullptr) + "\n\n"};

	EXPECT_EQ(to_string(layout), expected);
}

TEST(DescriptorSetLayoutCreateTest, RefusesWithoutDevice)
{
	Ovl::Tests::TraceCapture capture;
	DescriptorSetLayout layout{nullptr, "NoDevice"};
	ASSERT_TRUE(layout.declare(binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)));

	EXPECT_FALSE(layout.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, DescriptorSetLayout::TracerTag, "No device to create this descriptor set layout !"), 1U);
}

TEST_F(DescriptorSetLayoutTest, CreatesStoresItsHashAndRefusesLaterDeclarations)
{
	Ovl::Tests::TraceCapture capture;
	DescriptorSetLayout layout{m_device, "Material"};

	// An empty layout is refused, but the refusal is not final: the same object accepts bindings
	// afterwards and is then created.
	EXPECT_FALSE(layout.createOnHardware());
	EXPECT_EQ(capture.count(Severity::Error, DescriptorSetLayout::TracerTag, "No binding to create this descriptor set layout !"), 1U);

	ASSERT_TRUE(layout.declare(binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)));
	ASSERT_TRUE(layout.declare(binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)));
	ASSERT_TRUE(layout.createOnHardware());

	EXPECT_NE(layout.handle(), VK_NULL_HANDLE);
	EXPECT_EQ(layout.createInfo().bindingCount, 2U);
	// No binding carries flags here, so no extension structure is chained to the create info.
	EXPECT_EQ(layout.createInfo().pNext, nullptr);
	EXPECT_EQ(layout.hash(), DescriptorSetLayout::computeHash(layout.bindings(), 0));

	// Number 2 is unused and its type valid, which leaves the earlier creation as the only ground
	// for refusal.
	EXPECT_FALSE(layout.declare(binding(2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)));
	EXPECT_EQ(capture.count(Severity::Error, DescriptorSetLayout::TracerTag, "Cannot declares binding when the descriptor set layout is created !"), 1U);

	EXPECT_TRUE(layout.destroyFromHardware());
	EXPECT_EQ(layout.handle(), VK_NULL_HANDLE);
}

TEST_F(DescriptorSetLayoutTest, ImmutableSamplersOfAGoneArrayReachTheDevice)
{
	// A real sampler is needed here, unlike in the hash tests, because creating the layout passes
	// the handle to Vulkan.
	VkSamplerCreateInfo samplerInfo{};
	samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
	Sampler sampler{m_device, samplerInfo};
	ASSERT_TRUE(sampler.createOnHardware());

	DescriptorSetLayout layout{m_device, "Immutable"};

	{
		/* The caller's array is gone (and overwritten) before the layout is created. */
		std::array< VkSampler, 1 > samplers{sampler.handle()};
		ASSERT_TRUE(layout.declare(binding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT, samplers.data())));
		// A layout still pointing at this array could hand the made-up handle to the device
		// instead of the sampler's.
		samplers[0] = reinterpret_cast< VkSampler >(uintptr_t{0xDEAD});
	}

	ASSERT_TRUE(layout.createOnHardware());
	// The compared layout has the same binding without samplers, so the difference shows that the
	// stored hash covers them.
	EXPECT_NE(layout.hash(), DescriptorSetLayout::computeHash(DescriptorSetLayout::Bindings{binding(0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)}, 0));

	// The layout goes first because it refers to the sampler.
	EXPECT_TRUE(layout.destroyFromHardware());
	EXPECT_TRUE(sampler.destroyFromHardware());
}
