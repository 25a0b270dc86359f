#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Graphics/VertexBufferFormatManager.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Program.hpp"
#include "DrawingModes.hpp"

using namespace Ovl::Tessaline;
using Ovl::Base::Severity;
using Ovl::Graphics::Topology;
using Ovl::Graphics::VertexBufferFormatManager;
using Ovl::Tests::TraceCapture;

namespace
{
	/** The float components of one location of a vertex attribute format. */
	uint32_t
	componentsOf (VkFormat format)
	{
		switch ( format )
		{
			case VK_FORMAT_R32_SFLOAT :
				return 1;

			case VK_FORMAT_R32G32_SFLOAT :
				return 2;

			case VK_FORMAT_R32G32B32_SFLOAT :
				return 3;

			case VK_FORMAT_R32G32B32A32_SFLOAT :
				return 4;

			default :
				return 0;
		}
	}
}

/* For every drawing mode and group of quantities, the program's vertex buffer format feeds exactly the locations that
 * glslang finds in the compiled vertex stage, each with its component count, from a binding that holds it. */
TEST(ProgramTest, VertexBufferFormatFeedsEveryInputOfTheVertexStage)
{
	using namespace Ovl::Tests::DrawingModes;

	VertexBufferFormatManager manager;

	for ( const auto & mode : Modes )
	{
		for ( const auto & quantities : QuantitySets )
		{
			SCOPED_TRACE(::testing::Message() << mode.label << " / " << quantities.label);

			const auto generated = generate(mode, quantities);
			ASSERT_TRUE(generated.success);
			auto & program = *generated.program;
			const auto & vertex = *program.vertexShader();
			const auto flags = geometryFlagsFor(vertex);

			ASSERT_TRUE(program.createVertexBufferFormat(manager, Topology::TriangleList, flags));
			const auto format = program.vertexBufferFormat();
			ASSERT_NE(format, nullptr);

			/* What glslang sees: one entry per location, matrices column by column. */
			std::string log;
			const auto inputs = Ovl::Tests::reflectInputs(Ovl::Tests::ShaderStage::Vertex, vertex.sourceCode(), &log);
			ASSERT_FALSE(inputs.empty() && !vertex.inputAttributes().empty()) << log;

			std::map< uint32_t, uint32_t > expected;

			for ( const auto & input : inputs )
			{
				ASSERT_GE(input.location, 0) << input.name;

				for ( uint32_t column = 0; column < input.locations; ++column )
				{
					expected.emplace(static_cast< uint32_t >(input.location) + column, input.components);
				}
			}

			std::map< uint32_t, uint32_t > fed;
			std::map< uint32_t, VkVertexInputBindingDescription > bindings;

			for ( const auto & binding : format->bindingDescriptions() )
			{
				bindings.emplace(binding.binding, binding);
			}

			for ( const auto & attribute : format->attributeDescriptions() )
			{
				EXPECT_TRUE(fed.emplace(attribute.location, componentsOf(attribute.format)).second) << "location " << attribute.location << " fed twice";

				const auto binding = bindings.find(attribute.binding);
				ASSERT_NE(binding, bindings.end()) << "location " << attribute.location;
				EXPECT_LE(attribute.offset + componentsOf(attribute.format) * 4, binding->second.stride) << "location " << attribute.location;
			}

			EXPECT_EQ(fed, expected);

			/* The geometry binding per vertex; the instance binding exactly for instancing stages. */
			ASSERT_TRUE(bindings.contains(0));
			EXPECT_EQ(bindings[0].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
			EXPECT_EQ(bindings.contains(1), mode.instancing);

			if ( mode.instancing )
			{
				EXPECT_EQ(bindings[1].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
			}

			/* A geometry with the same flags gives the same format. */
			Ovl::Tests::FakeGeometry geometry;
			geometry.setGeometryFlags(flags);
			ASSERT_TRUE(program.createVertexBufferFormat(manager, &geometry));
			EXPECT_EQ(*program.vertexBufferFormat(), *format);
		}
	}
}

/* Refusals: without a vertex stage (a mesh-shading program too), without a geometry, and when the manager has no format
 * for what the stage reads, which also drops the format built before. */
TEST(ProgramTest, VertexBufferFormatRefusals)
{
	TraceCapture capture;
	VertexBufferFormatManager manager;
	Ovl::Tests::FakeGeometry bare;

	Program meshShading{"MeshShading", "450", "core"};
	meshShading.initMeshShader("Mesh", MeshOutputTopology::Triangles, 3, 1, {1, 1, 1});
	EXPECT_FALSE(meshShading.createVertexBufferFormat(manager, &bare));
	EXPECT_FALSE(meshShading.createVertexBufferFormat(manager, Topology::TriangleList, 0));
	EXPECT_EQ(capture.count(Severity::Error, "Program", "There is no vertex shader to build the vertex buffer format !"), 2U);
	EXPECT_EQ(meshShading.vertexBufferFormat(), nullptr);

	Program program{"Lit", "450", "core"};
	auto * vertex = program.initVertexShader("LitVertex");
	vertex->declare(Declaration::InputAttribute{Ovl::Graphics::VertexAttributeType::Position});
	vertex->declare(Declaration::InputAttribute{Ovl::Graphics::VertexAttributeType::Normal});

	EXPECT_FALSE(program.createVertexBufferFormat(manager, nullptr));
	EXPECT_EQ(capture.count(Severity::Error, "Program", "There is no geometry to build the vertex buffer format !"), 1U);

	Ovl::Tests::FakeGeometry lit;
	lit.setGeometryFlags(Ovl::Graphics::Geometry::EnableNormal);
	ASSERT_TRUE(program.createVertexBufferFormat(manager, &lit));
	ASSERT_NE(program.vertexBufferFormat(), nullptr);
	EXPECT_EQ(program.vertexBufferFormat()->attributeDescriptions().size(), 2U);

	/* A geometry without normals: the manager says why, the program which geometry, and the old format is gone. */
	EXPECT_FALSE(program.createVertexBufferFormat(manager, &bare));
	EXPECT_EQ(capture.count(Severity::Error, "Program", "Unable to get a vertex buffer format for geometry 'FakeGeometry' !"), 1U);
	EXPECT_TRUE(capture.anyContains("needs normal attributes, but the geometry 'FakeGeometry' do not provide these."));
	EXPECT_EQ(program.vertexBufferFormat(), nullptr);

	ASSERT_TRUE(program.createVertexBufferFormat(manager, Topology::TriangleList, Ovl::Graphics::Geometry::EnableNormal));
	EXPECT_FALSE(program.createVertexBufferFormat(manager, Topology::TriangleList, 0));
	EXPECT_EQ(capture.count(Severity::Error, "Program", "Unable to get a vertex buffer format !"), 1U);
	EXPECT_EQ(program.vertexBufferFormat(), nullptr);
}
