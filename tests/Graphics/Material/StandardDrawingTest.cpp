#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Tessaline/Generator/SceneRendering.hpp"
#include "Tessaline/Generator/ShadowCasting.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/SetIndexes.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* Standard materials drawn on lavapipe: the scene-rendering generator without a scene (no lighting) writes the program
 * of a renderable double's quad, which the test records into an offscreen texture target; the pixels read back are
 * compared with colours the test computes. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Color = StandardResource::Color;
		using Pixel = std::array< float, 4 >;

		constexpr uint32_t TargetSize{64};
		constexpr Pixel ClearColor{0.1F, 0.2F, 0.3F, 1.0F};
		/* The quad's vertices: position, tangent space (9), texture coordinates, colour. */
		constexpr uint32_t QuadFlags{Geometry::EnableTangentSpace | Geometry::EnablePrimaryTextureCoordinates | Geometry::EnableVertexColor};
		constexpr uint32_t QuadElements{Geometry::getElementCountFromFlags(QuadFlags)};
		static_assert(QuadElements == 18);

		/** @brief A std140 block with every matrix the identity (the rows of an affine model too) and a pre-exposure of 1. */
		std::vector< std::byte >
		identityBlock (const Tests::ReflectedBlock & block)
		{
			std::vector< std::byte > bytes(static_cast< size_t >(std::max(block.size, 0)));
			constexpr std::array< float, 16 > Identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
			constexpr float One{1.0F};

			for ( const auto & [name, offset] : block.offsets )
			{
				const auto at = static_cast< size_t >(offset);
				size_t end = bytes.size();

				for ( const auto & [otherName, otherOffset] : block.offsets )
				{
					if ( otherOffset > offset )
					{
						end = std::min(end, static_cast< size_t >(otherOffset));
					}
				}

				if ( (name.ends_with("Matrix") || name.ends_with("Rows")) && at < end )
				{
					std::memcpy(bytes.data() + at, Identity.data(), std::min(sizeof(Identity), end - at));
				}
				else if ( name == "preExposure" && at + sizeof(One) <= bytes.size() )
				{
					std::memcpy(bytes.data() + at, &One, sizeof(One));
				}
			}

			return bytes;
		}

		/**
		 * @brief The harness: a started window-less renderer, a 64 × 64 RGBA8 texture target, and a renderable double of
		 * one layer whose geometry is a quad over the whole target (clip space, the identity matrices), its texture
		 * coordinates (0, 0) at the top-left corner and its vertex colour the test's.
		 */
		class StandardDrawingTest : public Tests::Offscreen::RendererTest
		{
			protected:

				StandardDrawingTest () noexcept : RendererTest{8, 8} { }

				void
				SetUp () override
				{
					RendererTest::SetUp();

					if ( this->HasFatalFailure() )
					{
						return;
					}

					m_target = std::make_shared< RenderTarget::Texture2D >("MaterialHarness", TargetSize, TargetSize, 4, 100.0F, false);
					ASSERT_TRUE(m_target->createRenderTarget(this->renderer()));
					m_painter = std::make_unique< Tests::TargetPainter >(this->renderer());

					m_geometry.setGeometryFlags(QuadFlags);
					m_renderable.levelZero = &m_geometry;
					m_instance = std::make_shared< Tests::FakeRenderableInstance >();
					m_instance->placed = &m_renderable;
					ASSERT_NO_FATAL_FAILURE(this->setVertexColor({1.0F, 1.0F, 1.0F, 1.0F}));
				}

				void
				TearDown () override
				{
					if ( m_device != nullptr )
					{
						m_device->waitIdle("StandardDrawingTest");
					}

					m_painter.reset();
					m_vertices.reset();
					m_instance.reset();
					m_target.reset();
					RendererTest::TearDown();
				}

				/** @brief The quad's vertices, all of that colour. */
				void
				setVertexColor (const Pixel & color)
				{
					/* Two triangles facing the viewer: the corners with their coordinates (u right, v down the target). */
					constexpr std::array< std::array< float, 4 >, 6 > Corners{{
						{-1.0F, -1.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F, 1.0F}, {1.0F, -1.0F, 1.0F, 0.0F},
						{-1.0F, -1.0F, 0.0F, 0.0F}, {-1.0F, 1.0F, 0.0F, 1.0F}, {1.0F, 1.0F, 1.0F, 1.0F}
					}};
					std::vector< float > floats;

					for ( const auto & [x, y, u, v] : Corners )
					{
						floats.insert(floats.end(), {x, y, 0.5F, 1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, -1.0F, u, v, color[0], color[1], color[2], color[3]});
					}

					m_device->waitIdle("StandardDrawingTest");
					m_vertices = std::make_unique< Vulkan::VertexBufferObject >(m_device, 6, QuadElements, true);
					ASSERT_TRUE(m_vertices->createOnHardware());
					ASSERT_TRUE(m_vertices->writeData(floats));
					m_geometry.vertices = m_vertices.get();
				}

				/** @brief A material built by the setters and created on this renderer, as the resource system does once its dependencies are loaded. */
				std::shared_ptr< StandardResource >
				createdMaterial (const std::string & name, const std::function< void (StandardResource &) > & build)
				{
					auto material = std::make_shared< StandardResource >(m_harness.resources(), name);
					build(*material);
					EXPECT_TRUE(material->onDependenciesLoaded(std::stop_token{})) << name;

					return material;
				}

				/**
				 * @brief Generates the layer's program for the material with the scene-rendering generator (no scene, no
				 * bindless table), draws the quad into the target cleared to the clear colour and reads the pixels back
				 * (RGBA8, top row first). Empty, with a failure, when a step fails.
				 */
				std::vector< uint8_t >
				draw (const StandardResource & material)
				{
					m_renderable.materials = {&material};

					Tessaline::Generator::SceneRendering generator{"MaterialHarness", m_target, m_instance, 0, {}, RenderPassType::SimplePass, m_harness.platform().settings(), false};

					if ( !generator.generateShaderProgram(this->renderer(), "460", "core") )
					{
						ADD_FAILURE() << "the program of '" << material.name() << "' was not generated";

						return {};
					}

					const auto & program = *generator.shaderProgram();
					m_fragmentSource = program.fragmentShader()->sourceCode();
					std::string log;
					const auto vertexBlocks = Tests::reflectBlocks(Tests::ShaderStage::Vertex, program.vertexShader()->sourceCode(), &log);

					if ( !vertexBlocks.contains("Matrices") )
					{
						ADD_FAILURE() << "no push block in the vertex stage: " << log;

						return {};
					}

					const auto pushBytes = identityBlock(vertexBlocks.at("Matrices"));

					/* The target's view block, with the identity matrices and a pre-exposure of 1. */
					auto & view = m_target->viewMatrices();
					view.setPreExposure(1.0F);
					view.publishStateForRendering(0);

					if ( !view.updateVideoMemory(0, 0) || view.descriptorSet() == nullptr )
					{
						ADD_FAILURE() << "the view block was not written";

						return {};
					}

					const auto * materialSet = material.descriptorSet(0);

					if ( materialSet == nullptr )
					{
						ADD_FAILURE() << "the material has no descriptor set";

						return {};
					}

					const auto clears = Tests::TargetPainter::clearValues(ClearColor);
					const bool drawn = m_offscreen->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
						commandBuffer.beginRenderPass(*m_target->framebuffer(), m_target->renderArea(), clears);
						commandBuffer.bind(*program.graphicsPipeline());
						m_target->setViewport(commandBuffer);
						commandBuffer.bind(*view.descriptorSet(), *program.pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, program.setIndexes().set(Tessaline::SetType::PerView));
						commandBuffer.bind(*materialSet, *program.pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, program.setIndexes().set(Tessaline::SetType::PerModelLayer));
						commandBuffer.pushConstants(*program.pipelineLayout(), program.pipelineLayout()->pushConstantRanges().front().stageFlags, 0, static_cast< uint32_t >(pushBytes.size()), pushBytes.data());
						commandBuffer.bind(*m_vertices);
						commandBuffer.draw(6, 1, 0, 0);
						commandBuffer.endRenderPass();
					});

					if ( !drawn )
					{
						ADD_FAILURE() << "the quad was not drawn";

						return {};
					}

					return m_painter->readColorLayer(*m_target->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0);
				}

				/** @brief Every pixel of the frame within the tolerance (in 8-bit steps) of the colour; the first that is not, reported. */
				static void
				expectEveryPixel (const std::vector< uint8_t > & frame, const Pixel & expected, float tolerance, size_t channels = 4)
				{
					ASSERT_EQ(frame.size(), size_t{TargetSize} * TargetSize * 4);

					for ( size_t index = 0; index < frame.size(); index += 4 )
					{
						for ( size_t channel = 0; channel < channels; ++channel )
						{
							const float wanted = std::clamp(expected[channel], 0.0F, 1.0F) * 255.0F;

							if ( std::abs(static_cast< float >(frame[index + channel]) - wanted) > tolerance )
							{
								FAIL() << "pixel " << (index / 4) % TargetSize << ", " << (index / 4) / TargetSize << " channel " << channel << ": " << static_cast< int >(frame[index + channel]) << " instead of " << wanted;
							}
						}
					}
				}

				std::shared_ptr< RenderTarget::Texture2D > m_target;
				/** @brief The fragment stage of the last program drawn. */
				std::string m_fragmentSource;
				std::unique_ptr< Tests::TargetPainter > m_painter;
				std::unique_ptr< Vulkan::VertexBufferObject > m_vertices;
				Tests::FakeGeometry m_geometry{"Quad"};
				Tests::FakeRenderable m_renderable;
				std::shared_ptr< Tests::FakeRenderableInstance > m_instance;
		};
	}

	TEST_F(StandardDrawingTest, TheUnlitColourIsTheAlbedoScaledByTheVertexColourOrTheEmission)
	{
		constexpr Pixel Albedo{0.8F, 0.4F, 0.2F, 1.0F};
		const Color albedo{Albedo[0], Albedo[1], Albedo[2], Albedo[3]};

		struct Case
		{
			const char * label;
			std::function< void (StandardResource &) > build;
			Pixel vertexColor;
			/* RGB only where the target's alpha also blends. */
			Pixel expected;
			size_t channels;
		};

		for ( const auto & testCase : std::vector< Case >{
			{"its own colour", [&] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(albedo)); m.enableUnlit(); }, {0.1F, 0.1F, 0.1F, 0.1F}, Albedo, 4},
			/* The vertex colour multiplies the albedo, alpha included. */
			{"times the vertex colour", [&] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(albedo)); m.enableVertexColor(); }, {0.5F, 1.0F, 0.25F, 1.0F}, {0.4F, 0.4F, 0.05F, 1.0F}, 4},
			/* The auto-illumination amount times the emissive strength scales the colour, not its alpha. */
			{"times the emission", [&] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{0.2F, 0.1F, 0.3F, 1.0F})); ASSERT_TRUE(m.setAutoIlluminationComponent(Color{1.0F, 1.0F, 1.0F, 1.0F}, 2.0F)); ASSERT_TRUE(m.setEmissiveStrength(1.5F)); },
				{1.0F, 1.0F, 1.0F, 1.0F}, {0.6F, 0.3F, 0.9F, 1.0F}, 4},
			/* Normal blending at opacity 0.4 over the clear colour. */
			{"blended at 0.4", [&] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{1.0F, 0.5F, 0.0F, 1.0F})); ASSERT_TRUE(m.setOpacityComponent(0.4F)); m.enableBlending(BlendingMode::Normal); },
				{1.0F, 1.0F, 1.0F, 1.0F}, {0.4F * 1.0F + 0.6F * ClearColor[0], 0.4F * 0.5F + 0.6F * ClearColor[1], 0.6F * ClearColor[2], 1.0F}, 3},
		} )
		{
			SCOPED_TRACE(testCase.label);
			ASSERT_NO_FATAL_FAILURE(this->setVertexColor(testCase.vertexColor));
			const auto material = this->createdMaterial(testCase.label, testCase.build);
			expectEveryPixel(this->draw(*material), testCase.expected, 1.0F, testCase.channels);
		}
	}

	TEST_F(StandardDrawingTest, HashedAlphaAtOneHalfCoversHalfTheQuad)
	{
		/* The rest position is the quad's model position: about one hash cell per pixel. */
		const auto material = this->createdMaterial("Hashed", [] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(Color{0.0F, 1.0F, 0.0F, 0.5F})); ASSERT_TRUE(m.enableHashedAlphaTest()); });
		const auto frame = this->draw(*material);
		ASSERT_EQ(frame.size(), size_t{TargetSize} * TargetSize * 4);

		const std::array< uint8_t, 3 > clear{Tests::Offscreen::toStep(ClearColor[0]), Tests::Offscreen::toStep(ClearColor[1]), Tests::Offscreen::toStep(ClearColor[2])};
		const auto near = [] (const std::array< uint8_t, 3 > & pixel, const std::array< uint8_t, 3 > & colour) {
			return std::ranges::all_of(std::array< size_t, 3 >{0, 1, 2}, [&] (size_t channel) { return std::abs(int{pixel[channel]} - int{colour[channel]}) <= 1; });
		};
		size_t kept = 0;
		size_t cleared = 0;

		for ( size_t index = 0; index < frame.size(); index += 4 )
		{
			const std::array< uint8_t, 3 > pixel{frame[index], frame[index + 1], frame[index + 2]};
			kept += near(pixel, {0, 255, 0}) ? 1U : 0U;
			cleared += near(pixel, clear) ? 1U : 0U;
		}

		const double fraction = static_cast< double >(kept) / static_cast< double >(TargetSize * TargetSize);
		EXPECT_NEAR(fraction, 0.5, 0.05) << kept << " pixels kept";
		EXPECT_EQ(kept + cleared, size_t{TargetSize} * TargetSize) << "a pixel is either kept or left at the clear colour";
	}

	namespace
	{
		/* The albedo picture: four flat 32 × 32 quadrants (top-left, top-right, bottom-left, bottom-right), sRGB bytes. */
		constexpr std::array< std::array< uint8_t, 3 >, 4 > Quadrants{{{192, 64, 32}, {32, 160, 64}, {48, 96, 208}, {224, 192, 128}}};

		std::string
		hexColour (const std::array< uint8_t, 3 > & colour)
		{
			char text[8];
			std::snprintf(text, sizeof(text), "#%02x%02x%02x", colour[0], colour[1], colour[2]);

			return text;
		}

		/** @brief The linear value of an sRGB byte (the standard transfer function). */
		float
		linearOf (uint8_t value)
		{
			const float encoded = static_cast< float >(value) / 255.0F;

			return encoded <= 0.04045F ? encoded / 12.92F : std::pow((encoded + 0.055F) / 1.055F, 2.4F);
		}

		/**
		 * @brief Materials over textures: an "Images" store of pictures made by ImageMagick, read by the resource system
		 * of the harness's renderer, which creates the materials once their textures are loaded.
		 */
		class StandardTexturedDrawingTest : public StandardDrawingTest
		{
			protected:

				void
				SetUp () override
				{
					OVALIS_REQUIRE_TOOL("convert");
					StandardDrawingTest::SetUp();

					if ( this->HasFatalFailure() )
					{
						return;
					}

					ASSERT_TRUE(m_environment.servicesUp());
					const auto images = m_environment.dataStores() / "Images";
					std::filesystem::create_directories(images);

					ASSERT_EQ(Tests::runTool({"convert", "(", "-size", "32x32", "xc:" + hexColour(Quadrants[0]), "xc:" + hexColour(Quadrants[1]), "+append", ")",
						"(", "-size", "32x32", "xc:" + hexColour(Quadrants[2]), "xc:" + hexColour(Quadrants[3]), "+append", ")", "-append", "PNG24:" + (images / "quadrants.png").string()}), 0);
					/* White, transparent on the left half and opaque on the right. */
					ASSERT_EQ(Tests::runTool({"convert", "(", "-size", "32x64", "xc:#ffffff00", ")", "(", "-size", "32x64", "xc:#ffffffff", ")", "+append", "PNG32:" + (images / "halfmask.png").string()}), 0);
					/* An opacity of 0.6 on the left half and 0.3 on the right (not a binary mask). */
					ASSERT_EQ(Tests::runTool({"convert", "-size", "32x64", "xc:gray60", "xc:gray30", "+append", "PNG24:" + (images / "veil.png").string()}), 0);
					/* A height map at its top everywhere: no relief. */
					ASSERT_EQ(Tests::runTool({"convert", "-size", "64x64", "xc:white", "PNG24:" + (images / "flat.png").string()}), 0);

					m_environment.start([] (Resources::Manager & resources) {
						resources.declareContainer< ImageResource >("Image manager", "Images");
						resources.declareContainer< TextureResource::Texture2D >("Texture 2D manager", "Images");
					});
					m_environment.manager().setGraphicsRenderer(&this->renderer());
				}

				void
				TearDown () override
				{
					if ( m_environment.servicesUp() )
					{
						m_environment.manager().setGraphicsRenderer(nullptr);
						m_environment.stop();
					}

					StandardDrawingTest::TearDown();
				}

				/** @brief A picture of the store as a texture of that colour space. */
				std::shared_ptr< TextureResource::Texture2D >
				texture (const std::string & name, bool sRGB)
				{
					auto * textures = m_environment.manager().container< TextureResource::Texture2D >();

					return textures == nullptr ? nullptr : TextureResource::getStoreTexture(*textures, name, TextureResource::Usage{sRGB, false, false, true}, true);
				}

				/** @brief A material of the store's resource system, built by the setters, loaded and created; null, with a failure, when it does not load. */
				std::shared_ptr< StandardResource >
				loadedMaterial (const std::string & name, const std::function< void (StandardResource &) > & build)
				{
					auto material = std::make_shared< StandardResource >(m_environment.manager(), name);
					EXPECT_TRUE(material->initializeEnqueuing(true));
					build(*material);
					EXPECT_TRUE(material->setManualLoadSuccess(true));
					EXPECT_TRUE(Tests::eventually([&material] { return material->status() == Resources::Status::Loaded || material->status() == Resources::Status::Failed; })) << name;

					if ( material->status() != Resources::Status::Loaded )
					{
						ADD_FAILURE() << "the material '" << name << "' did not load";

						return nullptr;
					}

					return material;
				}

				Tests::ResourcesEnvironment m_environment;
		};
	}

	TEST_F(StandardTexturedDrawingTest, AnSRGBAlbedoIsSampledThroughItsScaleRotationAndOffset)
	{
		const StandardResource::Vector2 scale{0.5F, 0.5F};
		const StandardResource::Vector2 offset{0.2F, 0.25F};
		constexpr float Rotation{0.3F};

		const auto material = this->loadedMaterial("Quadrants", [&] (StandardResource & m) {
			ASSERT_TRUE(m.setAlbedoComponent(this->texture("quadrants", true), false));
			ASSERT_TRUE(m.setComponentUVWTransform(ComponentType::Albedo, scale, offset, Rotation));
			m.enableUnlit();
		});
		ASSERT_NE(material, nullptr);
		const auto frame = this->draw(*material);
		ASSERT_EQ(frame.size(), size_t{TargetSize} * TargetSize * 4);

		/* Scale, then rotate by mat2(c, -s, s, c) (columns), then offset; the quadrant of the result, away from its edges. */
		const float cosine = std::cos(Rotation);
		const float sine = std::sin(Rotation);
		size_t probes = 0;

		for ( uint32_t y = 2; y < TargetSize; y += 4 )
		{
			for ( uint32_t x = 2; x < TargetSize; x += 4 )
			{
				const float u = (static_cast< float >(x) + 0.5F) / TargetSize * scale[0];
				const float v = (static_cast< float >(y) + 0.5F) / TargetSize * scale[1];
				const float s = cosine * u + sine * v + offset[0];
				const float t = -sine * u + cosine * v + offset[1];
				const auto clearOfEdges = [] (float value) { return value > 0.06F && value < 0.94F && std::abs(value - 0.5F) > 0.06F; };

				if ( !clearOfEdges(s) || !clearOfEdges(t) )
				{
					continue;
				}

				const auto & texel = Quadrants[(t < 0.5F ? 0U : 2U) + (s < 0.5F ? 0U : 1U)];
				const size_t at = (static_cast< size_t >(y) * TargetSize + x) * 4;
				++probes;

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					EXPECT_NEAR(frame[at + channel], linearOf(texel[channel]) * 255.0F, 2.0F) << "pixel " << x << ", " << y << " channel " << channel << " (texture coordinates " << s << ", " << t << ")";
				}
			}
		}

		EXPECT_GT(probes, 100U) << "probes in every quadrant";
	}

	TEST_F(StandardTexturedDrawingTest, ABinaryCoverageBlendIsCutOutAndLeavesTheClearColour)
	{
		/* Blending over a mask of 0 and 1 only becomes an alpha test before creation. */
		const auto material = this->loadedMaterial("Leaves", [&] (StandardResource & m) {
			ASSERT_TRUE(m.setAlbedoComponent(this->texture("halfmask", true), true));
			m.enableBlending(BlendingMode::Normal);
		});
		ASSERT_NE(material, nullptr);
		EXPECT_TRUE(material->isFlagEnabled(AlphaTestEnabled));
		EXPECT_FALSE(material->isFlagEnabled(BlendingEnabled));

		const auto frame = this->draw(*material);
		ASSERT_EQ(frame.size(), size_t{TargetSize} * TargetSize * 4);

		/* The left half is cut out (the clear colour), the right half white; the two columns at the seam are left out. */
		for ( uint32_t y = 0; y < TargetSize; ++y )
		{
			for ( uint32_t x = 0; x < TargetSize; ++x )
			{
				if ( x == 31 || x == 32 )
				{
					continue;
				}

				const Pixel expected = x < 32 ? ClearColor : Pixel{1.0F, 1.0F, 1.0F, 1.0F};
				const size_t at = (static_cast< size_t >(y) * TargetSize + x) * 4;

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					ASSERT_NEAR(frame[at + channel], expected[channel] * 255.0F, 1.0F) << "pixel " << x << ", " << y << " channel " << channel;
				}
			}
		}
	}

	TEST_F(StandardTexturedDrawingTest, AFlatHeightMapDrawsTheSameImageAsNone)
	{
		const auto plain = this->loadedMaterial("Plain", [&] (StandardResource & m) { ASSERT_TRUE(m.setAlbedoComponent(this->texture("quadrants", true), false)); m.enableUnlit(); });
		const auto relief = this->loadedMaterial("Relief", [&] (StandardResource & m) {
			ASSERT_TRUE(m.setAlbedoComponent(this->texture("quadrants", true), false));
			ASSERT_TRUE(m.setHeightComponent(this->texture("flat", false), 0.1F, Component::Texture::Channel::Red));
			m.setParallaxIterations(16);
			m.enableUnlit();
		});
		ASSERT_NE(plain, nullptr);
		ASSERT_NE(relief, nullptr);

		const auto expected = this->draw(*plain);
		const auto frame = this->draw(*relief);
		ASSERT_EQ(frame.size(), expected.size());
		ASSERT_NE(m_fragmentSource.find("pomTexCoords = mix(pomCurrent, pomPrevious, pomWeight);"), std::string::npos) << "the relief marches";

		for ( size_t index = 0; index < frame.size(); ++index )
		{
			ASSERT_NEAR(frame[index], expected[index], 1) << "pixel " << (index / 4) % TargetSize << ", " << (index / 4) / TargetSize << " channel " << index % 4;
		}
	}

	TEST_F(StandardTexturedDrawingTest, AnAlphaTestedCasterLeavesTheFarDepthWhereItsAlphaIsZero)
	{
		const auto material = this->loadedMaterial("Leaves", [&] (StandardResource & m) {
			ASSERT_TRUE(m.setAlbedoComponent(this->texture("halfmask", true), true));
			ASSERT_TRUE(m.enableAlphaTest(0.5F));
		});
		ASSERT_NE(material, nullptr);
		ASSERT_TRUE(material->requiresAlphaTestedShadows());
		m_renderable.materials = {material.get()};

		const auto map = std::make_shared< RenderTarget::ShadowMap2D >("Caster", TargetSize, 100.0F, false);
		ASSERT_TRUE(map->createRenderTarget(this->renderer()));

		Tessaline::Generator::ShadowCasting generator{"ShadowCasting", map, m_instance, 0};
		ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));
		const auto & program = *generator.shaderProgram();
		ASSERT_NE(program.fragmentShader(), nullptr) << "the alpha test has its fragment stage";

		std::string log;
		const auto vertexBlocks = Tests::reflectBlocks(Tests::ShaderStage::Vertex, program.vertexShader()->sourceCode(), &log);
		ASSERT_TRUE(vertexBlocks.contains("Matrices")) << log;
		const auto pushBytes = identityBlock(vertexBlocks.at("Matrices"));
		const auto * materialSet = material->descriptorSet(0);
		ASSERT_NE(materialSet, nullptr);

		const auto clears = Tests::TargetPainter::clearValues({});
		ASSERT_TRUE(m_offscreen->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
			commandBuffer.beginRenderPass(*map->framebuffer(), map->renderArea(), std::span{clears}.subspan(1));
			commandBuffer.bind(*program.graphicsPipeline());
			map->setViewport(commandBuffer);
			commandBuffer.bind(*materialSet, *program.pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, program.setIndexes().set(Tessaline::SetType::PerModelLayer));
			commandBuffer.pushConstants(*program.pipelineLayout(), program.pipelineLayout()->pushConstantRanges().front().stageFlags, 0, static_cast< uint32_t >(pushBytes.size()), pushBytes.data());
			commandBuffer.bind(*m_vertices);
			commandBuffer.draw(6, 1, 0, 0);
			commandBuffer.endRenderPass();
		}));

		const auto depths = m_painter->readDepthLayer(*map->image(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, 0);
		ASSERT_EQ(depths.size(), size_t{TargetSize} * TargetSize);

		/* The transparent left half keeps the cleared depth; the opaque right half holds the quad's (0.5, pushed back by the bias). */
		for ( uint32_t y = 0; y < TargetSize; ++y )
		{
			for ( uint32_t x = 0; x < TargetSize; ++x )
			{
				const float depth = depths[static_cast< size_t >(y) * TargetSize + x];

				if ( x < 31 )
				{
					ASSERT_EQ(depth, 1.0F) << "pixel " << x << ", " << y;
				}
				else if ( x > 32 )
				{
					ASSERT_NEAR(depth, 0.5F, 0.01F) << "pixel " << x << ", " << y;
				}
			}
		}
	}

	TEST_F(StandardTexturedDrawingTest, PackedAndUnpackedMapsDrawIdenticalPixels)
	{
		/* Declared as sources, the albedo and the opacity are planned into one packed texture fetched once. */
		const auto packed = this->loadedMaterial("Packed", [] (StandardResource & m) {
			ASSERT_TRUE(m.setAlbedoComponent(TextureSource{"quadrants"}, false));
			ASSERT_TRUE(m.setOpacityComponent(TextureSource{"veil"}, 1.0F));
			m.enableBlending(BlendingMode::Normal);
			m.enableUnlit();
		});
		const auto unpacked = this->loadedMaterial("Unpacked", [&] (StandardResource & m) {
			ASSERT_TRUE(m.setAlbedoComponent(this->texture("quadrants", true), false));
			ASSERT_TRUE(m.setOpacityComponent(this->texture("veil", false), 1.0F, Component::Texture::Channel::Red));
			m.enableBlending(BlendingMode::Normal);
			m.enableUnlit();
		});
		ASSERT_NE(packed, nullptr);
		ASSERT_NE(unpacked, nullptr);

		const auto & albedo = static_cast< const Component::Texture & >(*packed->component(ComponentType::Albedo));
		const auto & opacity = static_cast< const Component::Texture & >(*packed->component(ComponentType::Opacity));
		ASSERT_TRUE(albedo.textureResource()->name().starts_with("Packed/")) << albedo.textureResource()->name();
		ASSERT_EQ(albedo.textureResource(), opacity.textureResource());

		const auto expected = this->draw(*unpacked);
		const auto frame = this->draw(*packed);
		EXPECT_NE(m_fragmentSource.find("materialTexel"), std::string::npos) << "one fetch for both maps\n" << m_fragmentSource;
		ASSERT_EQ(frame.size(), expected.size());

		for ( size_t index = 0; index < frame.size(); ++index )
		{
			ASSERT_NEAR(frame[index], expected[index], 1) << "pixel " << (index / 4) % TargetSize << ", " << (index / 4) / TargetSize << " channel " << index % 4;
		}
	}
}
