/*
 * Checks the containers that four graphics declaration functions register with a resource manager
 * against a table kept by hand. The table also supplies the test data: its distinct stores become
 * an index file with one recognisable resource per store, written before the manager starts. The
 * manager then runs the declarations in a fixed order, and the test walks table and containers
 * side by side. A new, removed or moved container therefore needs the same change in the table.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "Graphics/Containers.hpp"
#include "Graphics/Geometry/Containers.hpp"
#include "Graphics/Material/Containers.hpp"
#include "Resources/ResourcesTesting.hpp"

namespace
{
	/** @brief One row of the resource manager's container table. */
	struct ContainerRow
	{
		const char * name;
		// Compared as text with the container's class id; the identifier below is the hash of this
		// exact text, so the two change together.
		const char * classLabel;
		/* 64-bit FNV-1a of the label, computed outside the engine: what stored data and observers compare. */
		uint64_t classUID;
		uint8_t complexity;
		// Several rows may share a store: the six geometry containers all use "Geometries".
		const char * store;
	};

	/* The graphics part of the table, then the geometry, material and cloud parts, in the order the start creates them. */
	constexpr std::array< ContainerRow, 25 > GraphicsTable{{
		{"Star catalogue manager", "StarCatalogueResource", 0x02F455C643208842ULL, 0, "StarCatalogues"},
		{"Font manager", "FontResource", 0x468C3E1A66FC4984ULL, 0, "Fonts"},
		{"Image manager", "ImageResource", 0x4911E16A06452752ULL, 0, "Images"},
		{"Compressed image manager", "CompressedImageResource", 0x135F132D2B493961ULL, 0, "GPUTextures"},
		{"Cubemap manager", "CubemapResource", 0xA3A704A299DC9FAEULL, 0, "Cubemaps"},
		{"Movie manager", "MovieResource", 0xCEE5523A6D11366BULL, 0, "Movies"},
		{"Texture 1D manager", "Texture1DResource", 0xF3BD8167F8BE88A1ULL, 1, "Images"},
		{"Texture 2D manager", "Texture2DResource", 0x92CA56D1BA7A170AULL, 1, "Images"},
		{"Texture 3D manager", "Texture3DResource", 0xABA3939F8BA79E3FULL, 1, "Images"},
		{"Volumetric image manager", "VolumetricImageResource", 0xD494824782BCBB86ULL, 0, "VolumetricImages"},
		{"Texture cubemap manager", "TextureCubemapResource", 0xB7E7582E45E550C5ULL, 1, "Cubemaps"},
		{"Animated texture 2D manager", "AnimatedTexture2DResource", 0xF33617622B3ED021ULL, 1, "Movies"},
		{"Cubemap movie manager", "CubemapMovieResource", 0xE69087910BB2E61EULL, 0, "CubemapMovies"},
		{"Animated texture cubemap manager", "AnimatedTextureCubemapResource", 0xDDE1F895D8104888ULL, 1, "CubemapMovies"},
		{"Geometry manager", "VertexResource", 0x4740AC09777F1213ULL, 1, "Geometries"},
		{"Indexed geometry manager", "IndexedVertexResource", 0x1C723F9D5B3BE6BCULL, 1, "Geometries"},
		{"Raw geometry manager", "RawVertexResource", 0x4283635C2AC037BFULL, 1, "Geometries"},
		{"Raw indexed geometry manager", "RawIndexedVertexResource", 0xB10536D1FB870EC8ULL, 1, "Geometries"},
		{"Pulled vertex geometry manager", "PulledVertexResource", 0x5C503347C7FE6661ULL, 0, "Geometries"},
		{"Grid geometry manager", "VertexGridResource", 0xAD06095BEA06E607ULL, 1, "Geometries"},
		{"Standard material manager", "MaterialStandardResource", 0xBB49CA8709503975ULL, 2, "Materials"},
		{"Beam material manager", "MaterialBeamResource", 0x90DB4739D72A837BULL, 0, "Materials"},
		{"Path material manager", "MaterialPathResource", 0x135E175E2BE9DD33ULL, 0, "Materials"},
		{"Sky atmosphere material manager", "MaterialSkyAtmosphereResource", 0x63C86F857122918DULL, 0, "Materials"},
		{"Cloud shape manager", "CloudShapeResource", 0x190F4835578CA117ULL, 0, "CloudShapes"}
	}};

	/** @brief The resource names of a container's store that this test defined (one per store, "in-" and the store). */
	std::set< std::string >
	probeNames (const Ovl::Resources::ContainerInterface & container)
	{
		std::set< std::string > names;

		for ( auto & name : container.availableResourceNames() )
		{
			// Names without the prefix are dropped, so other resources in the store do not disturb
			// the comparison.
			if ( name.starts_with("in-") )
			{
				names.insert(std::move(name));
			}
		}

		return names;
	}
}

TEST(GraphicsContainersTest, EachSubsystemDeclaresItsContainersInTheTableOrderOnTheirStores)
{
	Ovl::Tests::ResourcesEnvironment environment;
	ASSERT_TRUE(environment.servicesUp());

	/* One resource per store, so that each container shows which store it was given. */
	std::set< std::string > stores;

	// The set merges repeated stores: the 25 rows give 11 names, and each store is written once in
	// the index.
	for ( const auto & row : GraphicsTable )
	{
		stores.insert(row.store);
	}

	std::string indexFile{R"({"Stores": {)"};

	for ( const auto & store : stores )
	{
		// The last character decides the separator: it is '{' just before the first entry, and ']'
		// after each entry. The first store in sorted order thus adds "CloudShapes": [...] and the
		// next one starts with a comma.
		indexFile += (indexFile.back() == '{' ? "" : ", ") + ("\"" + store + "\": [{\"Name\": \"in-" + store + "\", \"Source\": \"DirectData\", \"Data\": {}}]");
	}

	indexFile += "}}";
	// The setting and the index file have to be in place before start(), which runs the
	// declarations below.
	environment.settings().set("Core/Resources/UseDynamicScan", false);
	environment.writeData("ResourcesIndex.000.json", indexFile);

	// The order of these calls is the order of the table: 14 graphics rows, 6 geometry, 4 material
	// and 1 cloud row. Swapping two calls shifts the rows and fails the comparison.
	auto & manager = environment.start([] (Ovl::Resources::Manager & resources) {
		Ovl::Graphics::declareContainers(resources);
		Ovl::Graphics::Geometry::declareContainers(resources);
		Ovl::Graphics::Material::declareContainers(resources);
		Ovl::Graphics::declareCloudShapeContainer(resources);
	});

	/* The environment's own two containers come first. */
	const auto containers = manager.containers();
	// Fatal, because the loop indexes up to containers[26] and needs all 27 entries to exist.
	ASSERT_EQ(containers.size(), 2 + GraphicsTable.size());

	std::set< uint64_t > identifiers;

	for ( size_t index = 0; index < GraphicsTable.size(); ++index )
	{
		const auto & row = GraphicsTable[index];
		const auto & container = *containers[2 + index];

		EXPECT_EQ(container.name(), row.name) << "row " << index;
		EXPECT_STREQ(container.resourceClassId(), row.classLabel) << row.name;
		EXPECT_EQ(container.classUID(), row.classUID) << row.name;
		EXPECT_TRUE(container.is(row.classUID)) << row.name;
		EXPECT_EQ(container.complexity(), row.complexity) << row.name;
		// The whole set is compared, so a container on a wrong store fails as well as one on no
		// store: "Texture 2D manager" must show exactly "in-Images".
		EXPECT_EQ(probeNames(container), std::set< std::string >{std::string{"in-"} + row.store}) << row.name;

		identifiers.insert(row.classUID);
	}

	// The set drops duplicates, so two rows with one identifier would leave fewer than 25 entries.
	EXPECT_EQ(identifiers.size(), GraphicsTable.size()) << "two resource classes share an identifier";
}
