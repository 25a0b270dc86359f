/*
 * Lets the renderables declare their containers in a real resource manager, then compares the
 * manager's list with a fixed table, row by row. Position counts as much as content: row N of the
 * table is expected at place N + 2 of the list.
 */
#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "Graphics/Renderable/Containers.hpp"
#include "Resources/ResourcesTesting.hpp"

namespace
{
	/** @brief One row of the renderables' part of the resource manager's container table. */
	struct ContainerRow
	{
		const char * name;
		const char * classLabel;
		/* 64-bit FNV-1a of the label, computed outside the engine. */
		uint64_t classUID;
		uint8_t complexity;
	};

	constexpr std::array< ContainerRow, 8 > RenderableTable{{
		{"Simple mesh manager", "SimpleMeshResource", 0x7594230969F0A3BAULL, 3},
		{"Mesh manager", "MeshResource", 0x71908C3758159800ULL, 3},
		{"Sprite manager", "SpriteResource", 0xE4CE1CB927E54540ULL, 3},
		{"Skybox manager", "SkyBoxResource", 0x67FA6FD0C9F896CFULL, 3},
		{"Dynamic sky manager", "DynamicSkyResource", 0x92A961B2A41F34B3ULL, 3},
		{"Basic ground manager", "BasicGroundResource", 0x9109578FF45C268EULL, 3},
		{"Terrain manager", "TerrainResource", 0x5B93D5CC4FCD2636ULL, 3},
		{"Basic sea manager", "BasicSeaResource", 0xA53F0EE1CD7DE9E8ULL, 3},
	}};
}

TEST(RenderableContainersTest, TheRenderablesDeclareTheirContainersInTheTableOrder)
{
	Ovl::Tests::ResourcesEnvironment environment;
	ASSERT_TRUE(environment.servicesUp());

	auto & manager = environment.start([] (Ovl::Resources::Manager & resources) {
		Ovl::Graphics::Renderable::declareContainers(resources);
	});

	/* The environment's own two containers come first. */
	const auto containers = manager.containers();
	// Must hold before the loop, which indexes the list without a check of its own: with 8 rows
	// the size is 10, and the last row reads containers[9].
	ASSERT_EQ(containers.size(), 2 + RenderableTable.size());

	for ( size_t index = 0; index < RenderableTable.size(); ++index )
	{
		const auto & row = RenderableTable[index];
		const auto & container = *containers[2 + index];

		EXPECT_EQ(container.name(), row.name) << "row " << index;
		// Compares the characters of the two labels; EXPECT_EQ on two C strings would compare
		// their addresses.
		EXPECT_STREQ(container.resourceClassId(), row.classLabel) << row.name;
		EXPECT_EQ(container.classUID(), row.classUID) << row.name;
		EXPECT_EQ(container.complexity(), row.complexity) << row.name;
	}
}
