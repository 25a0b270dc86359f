#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <json/json.h>

#include "Base/ThreadPool.hpp"
#include "Graphics/CloudShapeResource.hpp"
#include "SkyTesting.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Image.hpp"

using Ovl::Graphics::CloudShapeResource;
using Parameters = CloudShapeResource::Parameters;

namespace
{
	uint64_t
	fnv1a (const std::vector< uint8_t > & bytes) noexcept
	{
		uint64_t hash{0xcbf29ce484222325ULL};

		for ( const auto byte : bytes )
		{
			hash = (hash ^ byte) * 0x100000001b3ULL;
		}

		return hash;
	}

	Parameters
	small (uint32_t seed = 7)
	{
		Parameters parameters;
		parameters.seed = seed;
		parameters.resolution = 32;

		return parameters;
	}
}

/* The defaults: their name, their 128 × 77 × 102 volume and proportions, and the same bytes on every run, on the pool or not. */
TEST(CloudShapeResourceTest, DefaultsAndDeterminism)
{
	const Parameters defaults;
	EXPECT_EQ(CloudShapeResource::resourceName(defaults), "CloudShape+s1+r128+h0.6+d0.8+p48+b0.35+f0.45+e0.08");

	const auto proportions = CloudShapeResource::proportionsOf(defaults);
	EXPECT_FLOAT_EQ(proportions[0], 1.0F);
	EXPECT_FLOAT_EQ(proportions[1], 77.0F / 128.0F);
	EXPECT_FLOAT_EQ(proportions[2], 102.0F / 128.0F);

	/* The defaults grow on a pool (the single-threaded pass is checked against it on a smaller shape below). */
	Ovl::Base::ThreadPool pool{8};
	const auto once = CloudShapeResource::grow(defaults, &pool);
	const auto again = CloudShapeResource::grow(defaults, &pool);

	EXPECT_EQ(once.width, 128U);
	EXPECT_EQ(once.height, 77U);
	EXPECT_EQ(once.depth, 102U);
	ASSERT_EQ(once.voxels.size(), 2U * 128U * 77U * 102U);
	EXPECT_EQ(once.puffCount, 48U);
	EXPECT_EQ(fnv1a(once.voxels), fnv1a(again.voxels));

	const auto alone = CloudShapeResource::grow(small(3));
	const auto pooled = CloudShapeResource::grow(small(3), &pool);
	EXPECT_EQ(alone.voxels, pooled.voxels);
	EXPECT_EQ(alone.occupiedVoxels, pooled.occupiedVoxels);

	/* A cloud, not an empty or full box: a solid core, empty corners. */
	EXPECT_GT(once.occupiedVoxels, 0U);
	EXPECT_LT(once.occupiedVoxels, 128ULL * 77ULL * 102ULL / 2ULL);
	const auto voxel = [&once] (uint32_t i, uint32_t j, uint32_t k) {
		return once.voxels.data() + 2 * (i + once.width * (j + once.height * static_cast< size_t >(k)));
	};
	EXPECT_EQ(voxel(0, 0, 0)[0], 0);
	EXPECT_EQ(voxel(127, 76, 101)[0], 0);
	EXPECT_GT(voxel(0, 76, 0)[1], 0) << "a far corner is far from the cloud";
	EXPECT_EQ(voxel(64, 20, 51)[0], 255) << "the dome's core is solid";

	/* Another seed grows another cloud. */
	auto other = defaults;
	other.seed = 2;
	EXPECT_NE(fnv1a(CloudShapeResource::grow(other, &pool).voxels), fnv1a(once.voxels));
}

/* Out-of-range parameters are clamped, not refused. */
TEST(CloudShapeResourceTest, ParametersAreClamped)
{
	struct Case
	{
		Parameters parameters;
		uint32_t width;
		uint32_t height;
		uint32_t puffs;
		float edgeSoftness;
		const char * what;
	};

	const auto with = [] (auto change) {
		Parameters parameters;
		change(parameters);
		return parameters;
	};

	const std::vector< Case > cases{
		{with([] (Parameters & p) { p.resolution = 8; }), 16, 10, 48, 0.125F, "resolution 8 is 16 (edge softness at least one voxel)"},
		{with([] (Parameters & p) { p.resolution = 1000; }), 256, 154, 48, 0.08F, "resolution 1000 is 256"},
		{with([] (Parameters & p) { p.resolution = 16; p.heightRatio = 0.05F; }), 16, 8, 48, 0.125F, "a height of 2 voxels is raised to 8"},
		{with([] (Parameters & p) { p.puffCount = 0; }), 128, 77, 1, 0.08F, "no puffs is one"},
		{with([] (Parameters & p) { p.puffCount = 1000; }), 128, 77, 256, 0.08F, "at most 256 puffs"},
		{with([] (Parameters & p) { p.edgeSoftness = 0.0F; }), 128, 77, 48, 2.0F / 128.0F, "no softness is one voxel"},
		{with([] (Parameters & p) { p.edgeSoftness = 0.9F; }), 128, 77, 48, 0.5F, "softness at most 0.5"}
	};

	for ( const auto & entry : cases )
	{
		const auto clamped = CloudShapeResource::clamped(entry.parameters);
		EXPECT_EQ(clamped.resolution, entry.width) << entry.what;
		EXPECT_EQ(clamped.puffCount, entry.puffs) << entry.what;
		EXPECT_FLOAT_EQ(clamped.edgeSoftness, entry.edgeSoftness) << entry.what;
		EXPECT_FLOAT_EQ(CloudShapeResource::proportionsOf(entry.parameters)[1], static_cast< float >(entry.height) / static_cast< float >(entry.width)) << entry.what;
	}

	/* One puff asked for: stage 1 makes at most one, and no bud follows. */
	auto single = small();
	single.puffCount = 0;
	EXPECT_LE(CloudShapeResource::grow(single).puffCount, 1U);

	/* The name keeps the values as given. */
	auto wild = small();
	wild.resolution = 1000;
	wild.edgeSoftness = 0.9F;
	EXPECT_EQ(CloudShapeResource::resourceName(wild), "CloudShape+s7+r1000+h0.6+d0.8+p48+b0.35+f0.45+e0.9");
}

/* Without billows the noise has no effect: the edge is a plain ramp from the solid core to nothing. */
TEST(CloudShapeResourceTest, NoBillowsMeansNoNoise)
{
	auto smooth = small();
	smooth.billowStrength = 0.0F;
	const auto grown = CloudShapeResource::grow(smooth);

	/* Along the central column the density falls from the solid core to nothing without rising again. */
	const auto i = grown.width / 2;
	const auto k = grown.depth / 2;
	int previous{256};
	bool fell{false};

	for ( uint32_t j = grown.height / 3; j < grown.height; ++j )
	{
		const int density = grown.voxels[2 * (i + grown.width * (j + grown.height * static_cast< size_t >(k)))];
		EXPECT_LE(density, previous) << "row " << j;
		fell = fell || (previous == 255 && density < 255);
		previous = density;
	}

	EXPECT_TRUE(fell) << "the column starts in the solid core";
	EXPECT_EQ(previous, 0);
}

/* The resource: a JSON description over the defaults, unusable values ignored, the grown state kept; without a
 * renderer to upload it to, the completion step fails the resource. */
TEST(CloudShapeResourceTest, LoadsFromJSON)
{
	Ovl::Tests::ResourceProviderDouble provider;
	CloudShapeResource shape{provider, "Puffy"};

	Json::Value data{Json::objectValue};
	data["Seed"] = 9;
	data["Resolution"] = 24;
	data["PuffCount"] = "many";
	data["HeightRatio"] = 0.5;
	data["FlatBase"] = true;

	Ovl::Tests::TraceCapture traces;
	ASSERT_TRUE(shape.load(data));
	EXPECT_EQ(shape.status(), Ovl::Resources::Status::Failed);
	EXPECT_TRUE(traces.anyContains("Unable to create the cloud shape 'Puffy' on the GPU !"));
	EXPECT_EQ(shape.parameters().seed, 9U);
	EXPECT_EQ(shape.parameters().resolution, 24U);
	EXPECT_EQ(shape.parameters().puffCount, 48U) << "a text is not a count";
	EXPECT_FLOAT_EQ(shape.parameters().flatBase, 0.45F) << "a boolean is not a number";
	EXPECT_EQ(shape.width(), 24U);
	EXPECT_EQ(shape.height(), 12U);
	EXPECT_EQ(shape.depth(), 19U);
	EXPECT_GT(shape.occupancy(), 0.0F);
	EXPECT_LT(shape.occupancy(), 1.0F);
	EXPECT_EQ(shape.memoryOccupied(), sizeof(CloudShapeResource) + 2U * 24U * 12U * 19U);
	EXPECT_EQ(shape.voxels(), CloudShapeResource::grow(shape.parameters()).voxels);
	EXPECT_FALSE(shape.isCreated());
}

namespace
{
	using CloudShapeOnGPUTest = Ovl::Tests::SkyFixture;
}

/* The GPU texture holds the voxel bytes at every texel, with the full mip chain; without voxels nothing is made. */
TEST_F(CloudShapeOnGPUTest, TextureHoldsTheVoxels)
{
	Ovl::Tests::ResourceProviderDouble provider;
	CloudShapeResource empty{provider, "Empty"};
	EXPECT_FALSE(empty.createOnHardware(this->renderer()));
	EXPECT_TRUE(m_traces.anyContains("No voxel grid to upload !"));

	CloudShapeResource shape{provider, "Small"};
	ASSERT_TRUE(shape.load(small()));
	ASSERT_TRUE(shape.createOnHardware(this->renderer()));
	ASSERT_TRUE(shape.isCreated());
	EXPECT_EQ(shape.image()->format(), VK_FORMAT_R8G8_UNORM);
	EXPECT_EQ(shape.image()->mipLevels(), 6U);
	EXPECT_EQ(shape.type(), VK_IMAGE_VIEW_TYPE_3D);

	const auto texels = this->readTexels(shape);
	ASSERT_EQ(texels.size(), static_cast< size_t >(shape.width()) * shape.height() * shape.depth());

	for ( size_t index = 0; index < texels.size(); ++index )
	{
		ASSERT_NEAR(texels[index][0] * 255.0F, shape.voxels()[2 * index], 1.0e-3F) << "voxel " << index;
		ASSERT_NEAR(texels[index][1] * 255.0F, shape.voxels()[2 * index + 1], 1.0e-3F) << "voxel " << index;
	}

	shape.destroyFromHardware();
	EXPECT_FALSE(shape.isCreated());
}
