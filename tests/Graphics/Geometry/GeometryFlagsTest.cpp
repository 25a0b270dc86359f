/*
 * Checks without a renderer that geometry flags, the vertex layout derived from them and the
 * sub-geometry lists agree. The float count per vertex is compared with fixed values, then with
 * the stride of the vertex factory's writer, so both sides of a layout stay in step. The list
 * tests reuse one list across calls, because what a refused call leaves in it is part of the
 * contract.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Geometry/Interface.hpp"

namespace Ovl::Graphics::Geometry
{
	TEST(GeometryFlags, ElementCountFollowsTheLayoutOrder)
	{
		struct Case
		{
			uint32_t flags;
			uint32_t count;
		};

		// Position takes 3 floats, a normal 3 more and a tangent frame 9, normal included. A 3D
		// coordinate flag alone adds nothing. With the fifteen low bits set the sum is 3 + 9 + 3 +
		// 3 + 4 + 4 + 4 = 30.
		const std::vector< Case > cases{
			{0, 3}, {EnableNormal, 6}, {EnableTangentSpace, 12}, {EnableNormal | EnableTangentSpace, 12},
			{Enable3DPrimaryTextureCoordinates, 3}, {Enable3DSecondaryTextureCoordinates, 3},
			{0x84, 6}, {0x8C, 8}, {0x18C, 9},
			{EnableVertexColor, 7}, {EnableInfluence, 7}, {EnableWeight, 7},
			{0x7FFF, 30},
			{EnableDynamicVertexBuffer | EnableAbsolutePosition | EnablePrimitiveRestart | EnableHeightfieldSurface | EnableMeshShadingSurface | EnableOceanSurface, 3},
		};

		for ( const auto & [flags, count] : cases )
		{
			EXPECT_EQ(getElementCountFromFlags(flags), count) << std::hex << flags;
		}

		/* The writer of the vertex factory agrees with the count for every layout without bone data. */
		for ( uint32_t flags = 0; flags < 0x200; ++flags )
		{
			// One bone flag alone adds 4 floats to the count but gives no skeletal format, so the
			// two sides would differ.
			if ( (flags & (EnableInfluence | EnableWeight)) != 0 )
			{
				continue;
			}

			const auto format = getShapeVertexFormat(flags, true);

			EXPECT_EQ(Base::VertexFactory::vertexStride(format.normal, format.primaryTextureCoordinates, format.vertexColor, format.skeletalAnimation, format.secondaryTextureCoordinates),
				getElementCountFromFlags(flags)) << std::hex << flags;
		}
	}

	TEST(GeometryFlags, SkeletalDataNeedsBothInfluencesAndWeights)
	{
		using Base::VertexFactory::SkeletalAnimationType;

		EXPECT_EQ(getShapeVertexFormat(EnableInfluence, true).skeletalAnimation, SkeletalAnimationType::None);
		EXPECT_EQ(getShapeVertexFormat(EnableWeight, true).skeletalAnimation, SkeletalAnimationType::None);
		EXPECT_EQ(getShapeVertexFormat(EnableInfluence | EnableWeight, true).skeletalAnimation, SkeletalAnimationType::FourInfluencesAndWeights);
		EXPECT_EQ(getShapeVertexFormat(EnableInfluence | EnableWeight, false).skeletalAnimation, SkeletalAnimationType::None);
	}

	TEST(GeometryFlags, TextListsTheFifteenFlagsInBitOrder)
	{
		const auto none = getFlagsString(0);
		EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 15);
		EXPECT_TRUE(none.starts_with("EnableNormal : no\n"));
		EXPECT_EQ(none.find("yes"), std::string::npos);

		// The extra bit lies above the fifteen flags and must not add a line.
		const auto ocean = getFlagsString(EnableOceanSurface | 0x10000);
		EXPECT_TRUE(ocean.ends_with("EnableOceanSurface : yes\n"));
		EXPECT_EQ(std::count(ocean.begin(), ocean.end(), '\n'), 15);
	}

	TEST(GeometrySubGeometries, ListsAreBuiltFromLengthsShapesAndGrids)
	{
		std::vector< SubGeometry > list{{4, 4}};

		// A zero length is refused and the old range {4, 4} survives.
		EXPECT_FALSE(Interface::buildSubGeometries(list, 0U));
		ASSERT_EQ(list.size(), 1U);
		EXPECT_EQ(list[0].offset(), 4U);

		EXPECT_TRUE(Interface::buildSubGeometries(list, 9U));
		ASSERT_EQ(list.size(), 1U);
		EXPECT_EQ(list[0].length(), 9U);

		auto shape = Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(1.0F, 1.0F, 1.0F, {});
		EXPECT_TRUE(Interface::buildSubGeometries(list, shape));
		EXPECT_TRUE(list.empty()) << "one group is one range";

		// Groups count triangles, ranges count corners: {2, 10} becomes offset 2 * 3 = 6 and
		// length 10 * 3 = 30.
		shape.groups() = {{0, 2}, {2, 10}};
		EXPECT_TRUE(Interface::buildSubGeometries(list, shape));
		ASSERT_EQ(list.size(), 2U);
		EXPECT_EQ(list[1].offset(), 6U);
		EXPECT_EQ(list[1].length(), 30U);

		list = {{1, 1}};
		EXPECT_FALSE(Interface::buildSubGeometries(list, Interface::Shape{}));
		EXPECT_EQ(list.size(), 1U);

		Interface::Grid grid;
		EXPECT_FALSE(Interface::buildSubGeometries(list, grid));
		EXPECT_EQ(list.size(), 1U);
		grid.initializeByCellSize(4, 1.0F);
		EXPECT_TRUE(Interface::buildSubGeometries(list, grid));
		EXPECT_TRUE(list.empty());
	}
}
