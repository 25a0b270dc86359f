/*
 * Checks how VertexBufferFormatManager turns the inputs a vertex shader declares, plus the flags
 * of a geometry, into Vulkan binding and attribute descriptions. makeShader prepares the shader,
 * getVertexBufferFormat builds the format from either a topology with flags or a geometry, and
 * expectAttributes compares the resulting layout. Strides follow what the buffer stores, while
 * attributes and element counts follow what the shader reads. Further tests cover refused builds,
 * the per-instance binding, how built formats are kept, the text reports and binding calls made
 * outside a build.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/VertexBufferFormatManager.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Declaration/StageInterface.hpp"
#include "Tessaline/VertexShader.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using namespace Geometry;
		using Type = VertexAttributeType;
		using Tessaline::VertexFeature;
		using Base::Severity;

		// Features are enabled first, then the inputs are declared in the order given. The caller
		// owns the shader and must keep it alive while passing it to the manager by reference.
		std::unique_ptr< Tessaline::VertexShader >
		makeShader (const std::vector< Type > & attributes, const std::vector< VertexFeature > & features = {})
		{
			auto shader = std::make_unique< Tessaline::VertexShader >("TestVertexShader", "460", "core");

			for ( const auto feature : features )
			{
				shader->enableFeature(feature);
			}

			for ( const auto attribute : attributes )
			{
				// A refused declaration is reported without stopping, since the ASSERT macros
				// cannot be used in a function that returns a value.
				EXPECT_TRUE(shader->declare(Tessaline::Declaration::InputAttribute{attribute}));
			}

			return shader;
		}

		// Expected counterpart of one attribute description; the offset is in bytes from the start
		// of the vertex or instance.
		struct Attribute
		{
			uint32_t location;
			uint32_t binding;
			VkFormat format;
			uint32_t offset;
		};

		void
		expectAttributes (const VertexBufferFormat & format, const std::vector< Attribute > & expected)
		{
			// Sizes must agree before the loop indexes both lists. A failure returns from this
			// helper alone; the calling test carries on.
			ASSERT_EQ(format.attributeDescriptions().size(), expected.size());

			for ( size_t index = 0; index < expected.size(); ++index )
			{
				const auto & actual = format.attributeDescriptions()[index];
				EXPECT_EQ(actual.location, expected[index].location) << index;
				EXPECT_EQ(actual.binding, expected[index].binding) << index;
				EXPECT_EQ(actual.format, expected[index].format) << index;
				EXPECT_EQ(actual.offset, expected[index].offset) << index;
			}
		}

		// The formats stand for two, three and four 32-bit floats, that is 8, 12 and 16 bytes.
		constexpr auto Float2{VK_FORMAT_R32G32_SFLOAT};
		constexpr auto Float3{VK_FORMAT_R32G32B32_SFLOAT};
		constexpr auto Float4{VK_FORMAT_R32G32B32A32_SFLOAT};
	}

	TEST(VertexBufferFormatManager, GeometryBindingSkipsWhatTheStageDoesNotRead)
	{
		struct Case
		{
			const char * name;
			std::vector< Type > attributes;
			uint32_t flags;
			// Bytes per stored vertex, whether read or not. With normal and primary 2D
			// coordinates: (3 + 3 + 2) floats × 4 = 32, even when the shader reads nothing.
			uint32_t stride;
			// Floats read by the shader, not floats stored. Position and normal give 6 although
			// the second case stores 14 floats, 56 bytes.
			size_t elementCount;
			std::vector< Attribute > expected;
		};

		// Offsets step over stored data that is not read. In the second case the normal sits at
		// 36, behind position, tangent and binormal (9 floats), and setting both EnableNormal and
		// EnableTangentSpace stores one normal, not two. In the 2D read of 3D coordinates the
		// colour starts at 24 = 12 + 3 × 4, so the third coordinate is skipped although it isn't
		// read, and the count is 3 + 2 + 4 = 9.
		const std::vector< Case > cases{
			{"no attributes read", {}, EnableNormal | EnablePrimaryTextureCoordinates, 32, 0, {}},
			{"position and normal past the tangent frame", {Type::Position, Type::Normal}, EnableNormal | EnableTangentSpace | EnablePrimaryTextureCoordinates, 56, 6,
				{{0, 0, Float3, 0}, {3, 0, Float3, 36}}},
			{"the whole tangent frame", {Type::Position, Type::Tangent, Type::Binormal, Type::Normal}, EnableTangentSpace, 48, 12,
				{{0, 0, Float3, 0}, {1, 0, Float3, 12}, {2, 0, Float3, 24}, {3, 0, Float3, 36}}},
			{"2D read of 3D coordinates keeps the stored stride", {Type::Position, Type::Primary2DTextureCoordinates, Type::VertexColor},
				EnablePrimaryTextureCoordinates | Enable3DPrimaryTextureCoordinates | EnableVertexColor, 40, 9,
				{{0, 0, Float3, 0}, {4, 0, Float2, 12}, {8, 0, Float4, 24}}},
			{"secondary 3D coordinates after primary 2D", {Type::Secondary3DTextureCoordinates},
				EnableNormal | EnablePrimaryTextureCoordinates | EnableSecondaryTextureCoordinates | Enable3DSecondaryTextureCoordinates, 44, 3,
				{{7, 0, Float3, 32}}},
			{"skinning data not read", {Type::Position}, EnableInfluence | EnableWeight, 44, 3, {{0, 0, Float3, 0}}},
			{"skinning data read", {Type::Position, Type::BoneInfluence, Type::BoneWeight}, EnableNormal | EnableInfluence | EnableWeight, 56, 11,
				{{0, 0, Float3, 0}, {18, 0, Float4, 24}, {19, 0, Float4, 40}}},
		};

		// One manager serves the whole table, so a build must not inherit anything from the one
		// before it.
		VertexBufferFormatManager manager;

		for ( const auto & [name, attributes, flags, stride, elementCount, expected] : cases )
		{
			SCOPED_TRACE(name);
			const auto shader = makeShader(attributes);

			const auto format = manager.getVertexBufferFormat(*shader, Topology::TriangleList, flags);
			ASSERT_NE(format, nullptr);
			ASSERT_EQ(format->bindingDescriptions().size(), 1U);
			EXPECT_EQ(format->bindingDescriptions()[0].stride, stride);
			EXPECT_EQ(format->bindingDescriptions()[0].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
			EXPECT_EQ(format->bindings().at(0).elementCount(), elementCount);
			EXPECT_EQ(format->bindings().at(0).topology(), Topology::TriangleList);
			expectAttributes(*format, expected);
		}
	}

	TEST(VertexBufferFormatManager, MissingAttributesFailWithMessagesNamingShaderAndGeometry)
	{
		struct Case
		{
			const char * name;
			std::vector< Type > attributes;
			uint32_t flags;
			// Chooses the overload that takes a geometry; its messages name the geometry too,
			// while the other overload gets the flags alone.
			bool geometryForm;
			const char * message;
		};

		// A normal read on its own is refused by the flags form when there is just a tangent
		// frame, although the previous test reads the same normal together with tangent and
		// binormal. Three missing inputs of a frame still lead to one message about tangent space.
		const std::vector< Case > cases{
			{"tangent frame, flags", {Type::Tangent, Type::Binormal, Type::Normal}, EnableNormal, false, "The vertex shader 'TestVertexShader' needs tangent space !"},
			{"tangent frame, geometry", {Type::Tangent, Type::Binormal, Type::Normal}, EnableNormal, true, "The vertex shader 'TestVertexShader' needs tangent space, but the geometry 'FakeGeometry' do not provide it."},
			{"normal from tangent space, flags", {Type::Normal}, EnableTangentSpace, false, "The vertex shader 'TestVertexShader' needs normal attributes !"},
			{"vertex colour, geometry", {Type::VertexColor}, EnableNormal, true, "The vertex shader 'TestVertexShader' needs vertex color attributes, but the geometry 'FakeGeometry' do not provide these."},
			{"3D coordinates of a 2D buffer, geometry", {Type::Primary3DTextureCoordinates}, EnablePrimaryTextureCoordinates, true,
				"The vertex shader 'TestVertexShader' needs 3D primary texture coordinates attributes version, but the geometry 'FakeGeometry' do not provide these."},
			{"secondary coordinates, flags", {Type::Secondary2DTextureCoordinates}, EnablePrimaryTextureCoordinates, false, "The vertex shader 'TestVertexShader' needs 2D secondary texture coordinates attributes !"},
			{"bone weights, flags", {Type::BoneWeight}, EnableInfluence, false, "The vertex shader 'TestVertexShader' needs bone weight attributes !"},
		};

		VertexBufferFormatManager manager;
		Tests::FakeGeometry geometry;

		for ( const auto & [name, attributes, flags, geometryForm, message] : cases )
		{
			SCOPED_TRACE(name);
			// Created anew for each case, so the count of 1 below refers to this build and not to
			// earlier ones.
			const Tests::TraceCapture capture;
			const auto shader = makeShader(attributes);

			// Matters for the geometry form; the flags form receives the same flags as an
			// argument.
			geometry.setGeometryFlags(flags);
			const auto format = geometryForm ? manager.getVertexBufferFormat(*shader, geometry) : manager.getVertexBufferFormat(*shader, Topology::TriangleList, flags);

			EXPECT_EQ(format, nullptr);
			// Exactly one trace with the full text, under the manager's own tag: neither silence
			// nor a repeated message passes.
			EXPECT_EQ(capture.count(Severity::Error, VertexBufferFormatManager::ClassId, message), 1U);
		}

		// Seven refused builds leave nothing behind in the manager, and the build below shows that
		// it still works after them.
		EXPECT_EQ(manager.builtFormatCount(), 0U);

		/* The geometry form accepts a normal read from a tangent frame. */
		const auto shader = makeShader({Type::Normal});
		geometry.setGeometryFlags(EnableTangentSpace);
		const auto format = manager.getVertexBufferFormat(*shader, geometry);
		ASSERT_NE(format, nullptr);
		// The normal comes last in the tangent frame: position, tangent and binormal take 9
		// floats, hence offset 36.
		expectAttributes(*format, {{3, 0, Float3, 36}});
	}

	TEST(VertexBufferFormatManager, InstanceBindingCarriesMatricesColumnByColumn)
	{
		VertexBufferFormatManager manager;

		// The normal matrix is three columns of three floats, so an instance takes 16 + 9 = 25
		// floats, or 100 bytes.
		const auto matrices = makeShader({Type::Position, Type::ModelMatrix, Type::NormalModelMatrix}, {VertexFeature::Instancing});
		const auto format = manager.getVertexBufferFormat(*matrices, Topology::TriangleStrip, EnablePrimitiveRestart | EnableDynamicVertexBuffer);
		ASSERT_NE(format, nullptr);
		ASSERT_EQ(format->bindingDescriptions().size(), 2U);
		EXPECT_EQ(format->bindingDescriptions()[1].stride, 100U);
		EXPECT_EQ(format->bindingDescriptions()[1].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
		// The Enable flags passed to the build come out as the binding's own flags, which are a
		// separate set of constants.
		EXPECT_EQ(format->bindings().at(0).flags(), VertexBufferBinding::PrimitiveRestart | VertexBufferBinding::DynamicVertexBuffer);
		EXPECT_EQ(format->bindings().at(1).elementCount(), 25U);
		// The per-instance binding doesn't take over the TriangleStrip of the call; that topology
		// belongs to binding 0.
		EXPECT_EQ(format->bindings().at(1).topology(), Topology::CustomData);
		EXPECT_EQ(format->bindings().at(1).flags(), 0x9U);
		// A matrix takes one location per column. Model matrix columns are 16 bytes apart from
		// offset 0 and normal matrix columns 12 bytes apart from 64, with all seven in binding 1.
		expectAttributes(*format, {{0, 0, Float3, 0},
			{9, 1, Float4, 0}, {10, 1, Float4, 16}, {11, 1, Float4, 32}, {12, 1, Float4, 48},
			{13, 1, Float3, 64}, {14, 1, Float3, 76}, {15, 1, Float3, 88}});

		const auto history = makeShader({Type::ModelMatrix}, {VertexFeature::Instancing, VertexFeature::PreviousModelMatrixAttribute});
		const auto withHistory = manager.getVertexBufferFormat(*history, Topology::TriangleList, 0);
		ASSERT_NE(withHistory, nullptr);
		// The feature adds a second 4×4 matrix: (25 + 16) × 4 = 164. The normal matrix keeps its 9
		// floats in the stride although this shader doesn't read it.
		EXPECT_EQ(withHistory->bindingDescriptions()[1].stride, 164U);

		const auto billboard = makeShader({Type::Position}, {VertexFeature::Instancing, VertexFeature::BillBoarding});
		const auto sprites = manager.getVertexBufferFormat(*billboard, Topology::TriangleStrip, 0);
		ASSERT_NE(sprites, nullptr);
		// Billboarding shrinks the instance to six floats. The shader declares none of them, so
		// the binding exists with its stride but has no attribute, as the next check shows.
		EXPECT_EQ(sprites->bindingDescriptions()[1].stride, 24U);
		expectAttributes(*sprites, {{0, 0, Float3, 0}});
	}

	TEST(VertexBufferFormatManager, EqualBuildsAreKeptAsDistinctEqualFormats)
	{
		VertexBufferFormatManager manager;
		// The other tests here build formats without this call, so it isn't needed for building.
		ASSERT_TRUE(manager.initialize());
		const auto shader = makeShader({Type::Position, Type::Normal});

		const auto first = manager.getVertexBufferFormat(*shader, Topology::TriangleList, EnableNormal);
		const auto second = manager.getVertexBufferFormat(*shader, Topology::TriangleList, EnableNormal);
		// Differs from the first build in topology alone, which is enough to make the formats
		// unequal.
		const auto other = manager.getVertexBufferFormat(*shader, Topology::LineList, EnableNormal);

		ASSERT_NE(first, nullptr);
		// Compares the pointers, the next line the contents: an equal request gives a new object,
		// not the one built before. Hence the count of 3 below.
		EXPECT_NE(first, second);
		EXPECT_TRUE(*first == *second);
		EXPECT_FALSE(*first == *other);
		EXPECT_EQ(manager.builtFormatCount(), 3U);

		EXPECT_TRUE(manager.terminate());
		// Terminating empties the manager's list of built formats.
		EXPECT_EQ(manager.builtFormatCount(), 0U);
	}

	TEST(VertexBufferFormatManager, UsageReportAndPrintedForm)
	{
		VertexBufferFormatManager manager;
		const auto shader = makeShader({Type::Position});
		const auto format = manager.getVertexBufferFormat(*shader, Topology::TriangleList, EnableInfluence | EnableWeight);
		ASSERT_NE(format, nullptr);
		EXPECT_EQ(format->bindingDescriptions()[0].stride, 44U);
		// The report leaves out stored skinning data: the stride is 44 bytes, 11 floats, yet the
		// total lists just the 3 of the position.
		EXPECT_EQ(VertexBufferFormatManager::getVertexBufferObjectUsage(EnableInfluence | EnableWeight, *format), "VBO #0 enabled vertex attribute layout :\n\n[3:position]\nTotal element count: 3\n");

		const auto lit = makeShader({Type::Position, Type::Primary2DTextureCoordinates});
		const auto litFormat = manager.getVertexBufferFormat(*lit, Topology::TriangleList, EnableTangentSpace | EnablePrimaryTextureCoordinates | EnableVertexColor);
		ASSERT_NE(litFormat, nullptr);
		// Square brackets mark what the shader reads, braces what is stored but skipped. The total
		// counts both: 3 + 9 + 2 + 4 = 18.
		EXPECT_EQ(VertexBufferFormatManager::getVertexBufferObjectUsage(EnableTangentSpace | EnablePrimaryTextureCoordinates | EnableVertexColor, *litFormat),
			"VBO #0 enabled vertex attribute layout :\n\n[3:position]{3:tangent}{3:binormal}{3:normal}[2:priTexCoord]{4:color}\nTotal element count: 18\n");

		Tests::FakeGeometry pulled;
		pulled.setGeometryFlags(EnableNormal);
		// Flags alone give this geometry no vertex buffer, and the report has to say so instead of
		// failing. The format passed belongs to another build and doesn't matter for that line.
		EXPECT_NE(VertexBufferFormatManager::getVertexBufferObjectUsage(pulled, *format).find("No vertex buffer (pulled vertices).\n"), std::string::npos);

		const auto text = to_string(*litFormat);
		// Searching backwards from position 0 can match at the very start alone, so this tests the
		// prefix. What follows the '@' is left unchecked.
		EXPECT_EQ(text.rfind("Vertex buffer format @", 0), 0U);
		// The printed element count is what the shader reads, 3 + 2 = 5, while the stride below
		// covers the 18 stored floats, 72 bytes. The coordinates start at 48, behind position and
		// tangent frame, and 103 is the numeric value of Float2.
		EXPECT_NE(text.find(" - Binding formats :\n\tBinding index:0 (VertexBufferBinding. Binding: 0, Element count: 5, Topology: TriangleList, Per instance: no, Request primitive restart: no, Is position absolute: no, Is dynamic vertex buffer: no)\n"), std::string::npos);
		EXPECT_NE(text.find("\tBinding point:0, stride:72, input rate: 0\n"), std::string::npos);
		EXPECT_NE(text.find("\tAttribute location:4 (Primary2DTextureCoordinates), binding:0, format:103, offset:48\n"), std::string::npos);
		// A default-constructed format has three empty lists, and each prints its own 'None !'.
		EXPECT_NE(to_string(VertexBufferFormat{}).find(" - Binding formats : None !\n - Binding descriptions : None !\n - Attribute descriptions : None !\n\n"), std::string::npos);
	}

	TEST(VertexBufferFormatManager, BindingOperationsOutsideABuild)
	{
		const Tests::TraceCapture capture;
		VertexBufferFormatManager manager;

		// No getVertexBufferFormat call is running, so there is no format to add to and all three
		// steps must refuse.
		EXPECT_FALSE(manager.beginBinding(0));
		EXPECT_FALSE(manager.declareAttribute(Type::Position));
		EXPECT_FALSE(manager.endBinding(Topology::TriangleList, 0));
		// Three refusals, but this message appears once in total, not once per call.
		EXPECT_EQ(capture.count(Severity::Error, VertexBufferFormatManager::ClassId, "No vertex buffer format is currently built !"), 1U);

		// 30 names no attribute, so the quotes in the message stay empty. This error is traced
		// even with no build in progress.
		manager.declareJump(static_cast< Type >(30));
		EXPECT_EQ(capture.count(Severity::Error, VertexBufferFormatManager::ClassId, "Unhandled vertex attribute type '' !"), 1U);
	}
}
