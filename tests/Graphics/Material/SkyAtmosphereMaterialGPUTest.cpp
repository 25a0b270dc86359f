/*
 * Drives the sky material through its whole life on a renderer: a test composes a sky, triggers
 * creation by calling onDependenciesLoaded() itself, then reads the shared uniform buffer back and
 * compares it with uniformData(). The atmosphere and the surfaces have to be given before that
 * call, because the setters refuse them afterwards. Grading values may change at any time: a
 * setter marks the frame regions stale, and updateVideoMemory() then writes one region per frame.
 * The last test assembles a vertex and a fragment shader around the material's code and checks the
 * text, the compilation and the block layout.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/SkyAtmosphereResource.hpp"
#include "Graphics/MoonSurfacePhotometry.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Support/PrimaryServicesTesting.hpp"
#include "Support/TessalineTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/VertexShader.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"

/* The sky material on a window-less renderer: its creation (the atmosphere it makes, its element, its ten-binding
 * layout and one set per frame region), its refusals once created, its uploads, its surface measurements and the GLSL
 * of both stages, compiled by glslang. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Severity = Base::Severity;
		using Data = SkyAtmosphereResource::UniformData;
		using Sky = SkyAtmosphereResource;

		// Passed to each traces.count() below along with the severity, so a message is looked for
		// under the material's own class identifier.
		constexpr auto Tag{SkyAtmosphereResource::ClassId};

		// GoogleTest builds a new fixture object for each TEST_F, so nothing held in its members
		// passes from one test to the next.
		class SkyAtmosphereMaterialGPUTest : public Tests::Offscreen::RendererTest
		{
			protected:

				SkyAtmosphereMaterialGPUTest () noexcept : RendererTest{8, 8} { }

				// The sky comes back not created: the caller composes it first, then calls
				// onDependenciesLoaded().
				std::shared_ptr< Sky >
				makeSky (const std::string & name)
				{
					return std::make_shared< Sky >(m_harness.resources(), name);
				}

				// Reads this sky's own element, found by its UBOIndex(), in one frame region of
				// the buffer it shares with other skies. The sky must be created, since its buffer
				// is dereferenced here.
				static Data
				readRegion (const Sky & sky, uint32_t region)
				{
					return Tests::readElement< Data >(*sky.sharedUniformBuffer(), sky.UBOIndex(), region);
				}

				/** @brief A 2D texture of an image made of these pixels (not on the device). */
				std::shared_ptr< TextureResource::Texture2D >
				surfaceOf (const std::string & name, const Base::PixelFactory::Pixmap< uint8_t > & pixels)
				{
					auto image = std::make_shared< ImageResource >(m_harness.resources(), name + "Image");
					// EXPECT and not ASSERT: the fatal macros return without a value, which a
					// function returning a texture can't do.
					EXPECT_TRUE(image->load(pixels));
					auto texture = std::make_shared< TextureResource::Texture2D >(m_harness.resources(), name);
					EXPECT_TRUE(texture->load(image));

					return texture;
				}
		};

		/** @brief An equirectangular map whose left half (west) is black and right half (east) is white, opaque. */
		Base::PixelFactory::Pixmap< uint8_t >
		halfLitMap (uint32_t width, uint32_t height, float west, float east)
		{
			Base::PixelFactory::Pixmap< uint8_t > map{width, height, Base::PixelFactory::ChannelMode::RGBA};

			for ( uint32_t y = 0; y < height; ++y )
			{
				for ( uint32_t x = 0; x < width; ++x )
				{
					// The split uses an integer division: for a width of 64, columns 0 to 31 take
					// the west value and 32 to 63 the east one; an odd width gives its extra
					// column to the east. The callers choose both values, so the map may also be
					// all black, or white and grey.
					const float value = x < width / 2 ? west : east;
					map.setPixel(x, y, Base::PixelFactory::Color< float >{value, value, value, 1.0F});
				}
			}

			return map;
		}

		// The declaration order matters: members are initialised from top to bottom, so the
		// services exist when the generator takes their settings, and they are destroyed after it.
		struct UnlitLightGenerator
		{
			Tests::PrimaryServicesHarness services{Identification{"OvalisSkyMaterialTest", Base::Version{1, 0, 0}, "Example", "example.org"}, std::vector< std::string >{}};
			Tessaline::LightGenerator generator{services.settings(), Graphics::RenderPassType::SimplePass, "fragmentColor"};
		};
	}

	TEST_F(SkyAtmosphereMaterialGPUTest, CreationMakesAnEarthAtmosphereAndOneSetPerRegion)
	{
		const auto sky = this->makeSky("Dome");
		// Values other than the defaults, so that the comparison of each region below can't be
		// satisfied by a block of default values.
		sky->setGrading({0.5F, 2.0F, 1.0F, 1.0F}, 3.0F);
		// A default-constructed stop token has no stop state and can never ask for a stop, so
		// creation runs to its end.
		ASSERT_TRUE(sky->onDependenciesLoaded(std::stop_token{}));
		ASSERT_TRUE(sky->isFlagEnabled(IsCreated));

		/* Without setAtmosphere(), an Earth atmosphere named like the material, created on the device. */
		const auto & atmosphere = sky->atmosphere();
		ASSERT_NE(atmosphere, nullptr);
		EXPECT_EQ(atmosphere->name(), "Dome");
		EXPECT_TRUE(atmosphere->isCreated());
		EXPECT_FLOAT_EQ(atmosphere->parameters().groundRadius, AtmosphereParameters::earth().groundRadius);

		/* Only the atmosphere's three sampled tables count as its textures. */
		EXPECT_TRUE(sky->samplesTexture(&atmosphere->skyViewTexture()));
		EXPECT_TRUE(sky->samplesTexture(&atmosphere->transmittanceTexture()));
		EXPECT_TRUE(sky->samplesTexture(&atmosphere->frameTexture()));
		EXPECT_FALSE(sky->samplesTexture(&atmosphere->multipleScatteringTexture()));

		ASSERT_NE(sky->sharedUniformBuffer(), nullptr);
		const auto regions = sky->sharedUniformBuffer()->frameRegionCount();
		ASSERT_EQ(regions, this->renderer().framesInFlight());
		// The block is made of vec4 members, which need offsets that are multiples of 16 bytes.
		EXPECT_EQ(sky->UBOAlignment() % 16, 0U);

		// No updateVideoMemory() has been called yet: creation itself has to fill every region,
		// otherwise the first frames would read a block that was never written.
		for ( uint32_t region = 0; region < regions; ++region )
		{
			EXPECT_EQ(readRegion(*sky, region), sky->uniformData()) << region;
			EXPECT_NE(sky->descriptorSet(region), nullptr) << region;
		}

		// Valid regions go from 0 to regions - 1; the first index past them gives a null set.
		EXPECT_EQ(sky->descriptorSet(regions), nullptr);

		/* Ten bindings, fragment stage only: two blocks, then eight samplers. */
		const auto layout = sky->descriptorSetLayout();
		ASSERT_NE(layout, nullptr);
		ASSERT_EQ(layout->bindings().size(), 10U);

		for ( const auto & binding : layout->bindings() )
		{
			EXPECT_EQ(binding.stageFlags, VkShaderStageFlags{VK_SHADER_STAGE_FRAGMENT_BIT}) << binding.binding;
			// The test uses the binding's number and not its place in the vector, so it holds
			// whatever the order of the entries: 0 and 1 are blocks, 2 to 9 are samplers.
			EXPECT_EQ(binding.descriptorType, binding.binding <= 1 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) << binding.binding;
		}

		/* A second sky shares the layout and the buffer of the kind. */
		const auto other = this->makeSky("Other");
		ASSERT_TRUE(other->onDependenciesLoaded(std::stop_token{}));
		EXPECT_EQ(other->descriptorSetLayout(), layout);
		EXPECT_EQ(other->sharedUniformBuffer(), sky->sharedUniformBuffer());
		// Each sky needs its own element in the common buffer; with the same index, the upload of
		// one would overwrite the values of the other.
		EXPECT_NE(other->UBOIndex(), sky->UBOIndex());
	}

	TEST_F(SkyAtmosphereMaterialGPUTest, OnceCreatedItsCompositionIsRefusedButItsGradingReachesEachRegion)
	{
		const auto sky = this->makeSky("Live");
		const auto atmosphere = std::make_shared< SkyAtmosphere >("Given", AtmosphereParameters::earth());
		ASSERT_TRUE(sky->setAtmosphere(atmosphere));
		ASSERT_TRUE(sky->onDependenciesLoaded(std::stop_token{}));
		EXPECT_EQ(sky->atmosphere(), atmosphere);

		{
			Tests::TraceCapture traces;
			const auto texture = std::make_shared< TextureResource::Texture2D >(m_harness.resources(), "Late");
			// The indices used here, moon 0 and planet 2, are in range and the texture isn't null,
			// so creation is the only ground for refusing the surfaces. The null atmosphere would
			// be accepted before creation.
			EXPECT_FALSE(sky->setAtmosphere(nullptr));
			EXPECT_FALSE(sky->setMoonSurface(0, texture));
			EXPECT_FALSE(sky->setPlanetSurface(2, texture));
			EXPECT_EQ(traces.count(Severity::Error, Tag, "The sky material 'Live' is already created: its atmosphere can't change !"), 1U);
			EXPECT_EQ(traces.count(Severity::Error, Tag, "The sky material 'Live' is already created: the surface of moon #0 can't change !"), 1U);
			EXPECT_EQ(traces.count(Severity::Error, Tag, "The sky material 'Live' is already created: the surface of planet #2 can't change !"), 1U);
			// A refused call must leave the current atmosphere in place, not clear it.
			EXPECT_EQ(sky->atmosphere(), atmosphere);
		}

		/* Two setters: one request at the renderer, every region stale; each frame then writes its own region only. */
		const auto queued = this->renderer().pendingVideoMemoryUpdates()[0];
		// Region 0 stands for all of them: creation wrote the same values everywhere, so this copy
		// is what a region not yet updated must still hold.
		const auto before = readRegion(*sky, 0);
		sky->setSaturation(0.0F);
		sky->setLimbDarkening(1.0F);
		// The second setter finds the sky already queued and must not add another request.
		EXPECT_EQ(this->renderer().pendingVideoMemoryUpdates()[0], queued + 1);
		const auto regions = sky->sharedUniformBuffer()->frameRegionCount();
		// One bit per region: with 2 regions, (1 << 2) - 1 = 3, so bits 0 and 1 are both set.
		ASSERT_EQ(sky->dirtyRegions(), (1U << regions) - 1U);

		for ( uint32_t frame = 0; frame < regions; ++frame )
		{
			EXPECT_TRUE(sky->updateVideoMemory(frame));

			for ( uint32_t region = 0; region < regions; ++region )
			{
				// Frames are written in order, so the regions up to the current frame are new and
				// the others old. With 3 regions, after frame 1, regions 0 and 1 hold the new
				// values and region 2 still holds the old ones. A write that touched a later
				// region early would fail here.
				EXPECT_EQ(readRegion(*sky, region), region <= frame ? sky->uniformData() : before) << frame << " " << region;
			}
		}

		EXPECT_EQ(sky->dirtyRegions(), 0U);
		const auto written = readRegion(*sky, 0);
		// In the star group, the first lane is the saturation and the third the limb darkening;
		// the lane between them, the disc switch, wasn't touched.
		EXPECT_FLOAT_EQ(written[Sky::Star], 0.0F);
		EXPECT_FLOAT_EQ(written[Sky::Star + 2], 1.0F);

		/* Destruction keeps the atmosphere and the values, and stops the uploads. */
		sky->destroy();
		EXPECT_FALSE(sky->isFlagEnabled(IsCreated));
		EXPECT_EQ(sky->atmosphere(), atmosphere);
		EXPECT_EQ(sky->descriptorSet(0), nullptr);
		// The setter still works after destroy(): the value is stored, but no region becomes stale
		// since there is no element left to write.
		sky->setSaturation(0.5F);
		EXPECT_EQ(sky->dirtyRegions(), 0U);
		EXPECT_FLOAT_EQ(sky->saturation(), 0.5F);
	}

	TEST_F(SkyAtmosphereMaterialGPUTest, SurfacesAreMeasuredIntoNormalisersOrLeftUniform)
	{
		const auto sky = this->makeSky("Bodies");

		/* Moon 0: half black, half white (mean near side 1/2 in linear values of 8-bit data); moon 1: black; moon 2
		 * a texture without pixels; planet 5: white west, grey east. */
		const auto halfLit = this->surfaceOf("HalfLit", halfLitMap(64, 32, 0.0F, 1.0F));
		const auto black = this->surfaceOf("Black", halfLitMap(64, 32, 0.0F, 0.0F));
		// Never given an image nor created on the device; only its name speaks of compression.
		// This is enough to reach the path where there is nothing to measure.
		const auto empty = std::make_shared< TextureResource::Texture2D >(m_harness.resources(), "Compressed");
		const auto planet = this->surfaceOf("Banded", halfLitMap(64, 32, 1.0F, 0.5F));

		// The empty texture is left out, as it has no image to send to the device.
		for ( const auto & texture : {halfLit, black, planet} )
		{
			ASSERT_TRUE(texture->createTexture(this->renderer(), std::stop_token{})) << texture->name();
		}

		// The returned values are dropped on purpose: a surface that wasn't taken would show in
		// the lanes checked below.
		static_cast< void >(sky->setMoonSurface(0, halfLit));
		static_cast< void >(sky->setMoonSurface(1, black));
		static_cast< void >(sky->setMoonSurface(2, empty));
		static_cast< void >(sky->setPlanetSurface(5, planet));

		// The capture starts before creation because the surfaces are measured during it, and that
		// is when the two errors are emitted.
		Tests::TraceCapture traces;
		ASSERT_TRUE(sky->onDependenciesLoaded(std::stop_token{}));

		// Measured from an identical map with the texture's own sRGB flag: the flag decides how
		// the 8-bit values are decoded, so another flag would give another mean.
		const auto expectedMoon = MoonSurfacePhotometry::measure(halfLitMap(64, 32, 0.0F, 1.0F), halfLit->isSRGB());
		ASSERT_TRUE(expectedMoon.has_value());
		// A planet is normalised by the mean of its whole sphere, whereas a moon uses its near
		// side alone.
		const auto expectedPlanet = MoonSurfacePhotometry::sphereMean(halfLitMap(64, 32, 1.0F, 0.5F), planet->isSRGB());
		ASSERT_TRUE(expectedPlanet.has_value());

		const auto data = sky->uniformData();
		// A normaliser is the inverse of the mean, so that the map multiplied by it averages 1.
		// With a near side close to 1/2, the lane is close to 2.
		EXPECT_FLOAT_EQ(data[Sky::MoonSurfaces], 1.0F / expectedMoon->nearSideAlbedo());
		// Zero marks a uniform albedo. The inverse of a black map's mean would be infinite, so
		// this lane must be 0 and not the result of a division.
		EXPECT_FLOAT_EQ(data[Sky::MoonSurfaces + 1], 0.0F) << "a black map";
		EXPECT_FLOAT_EQ(data[Sky::MoonSurfaces + 2], 0.0F) << "no pixels";
		EXPECT_FLOAT_EQ(data[Sky::MoonSurfaces + 3], 0.0F) << "no map";
		EXPECT_FLOAT_EQ(data[Sky::PlanetSurface], 1.0F / *expectedPlanet);
		// The planet's index travels as a float beside its normaliser, since the whole block is
		// made of floats.
		EXPECT_FLOAT_EQ(data[Sky::PlanetSurface + 1], 5.0F);
		EXPECT_EQ(readRegion(*sky, 0), data);

		ASSERT_NE(sky->moonPhotometry(0), nullptr);
		EXPECT_FLOAT_EQ(sky->moonPhotometry(0)->nearSideAlbedo(), expectedMoon->nearSideAlbedo());
		EXPECT_EQ(sky->moonPhotometry(1), nullptr);
		EXPECT_EQ(sky->moonPhotometry(2), nullptr);
		// Moons go from 0 to 3: an index out of range gives null, like a moon without a measured
		// surface.
		EXPECT_EQ(sky->moonPhotometry(4), nullptr);

		EXPECT_EQ(traces.count(Severity::Error, Tag, "The surface 'Black' of moon #1 of sky material 'Bodies' has no measurable near side (empty or black): the moon is drawn with a uniform albedo !"), 1U);
		EXPECT_EQ(traces.count(Severity::Error, Tag, "The surface 'Compressed' of moon #2 of sky material 'Bodies' has no pixels to measure (a block-compressed source): the moon is drawn with a uniform albedo !"), 1U);
	}

	TEST_F(SkyAtmosphereMaterialGPUTest, BothStagesCompileAndTheBlocksMatchGlslangsReflection)
	{
		Tests::FakeGenerator generator;

		/* Code is refused until the material is created. */
		{
			// This sky never goes through onDependenciesLoaded(), so both generators must refuse
			// and say so, each with its own message.
			const Sky fresh{Tests::FakeServiceProvider::instance(), "Fresh"};
			Tessaline::VertexShader vertex{"Fresh", "460", "core"};
			Tessaline::FragmentShader fragment{"Fresh", "460", "core"};
			UnlitLightGenerator light;
			Tests::TraceCapture traces;
			EXPECT_FALSE(fresh.generateVertexShaderCode(generator, vertex));
			EXPECT_FALSE(fresh.generateFragmentShaderCode(generator, light.generator, fragment));
			EXPECT_EQ(traces.count(Severity::Error, Tag, "The sky material 'Fresh' is not created ! It can't generate a vertex shader source code."), 1U);
			EXPECT_EQ(traces.count(Severity::Error, Tag, "The sky material 'Fresh' is not created ! It can't generate a fragment shader source code."), 1U);
		}

		const auto sky = this->makeSky("Dome");
		ASSERT_TRUE(sky->onDependenciesLoaded(std::stop_token{}));

		Tessaline::Program program{"Sky", "460", "core"};
		auto * vertex = program.initVertexShader("SkyVertex", false, false, false, false, false);
		ASSERT_NE(vertex, nullptr);
		ASSERT_TRUE(sky->prepareVertexStage(generator, *vertex));
		ASSERT_TRUE(sky->generateVertexShaderCode(generator, *vertex));
		ASSERT_TRUE(vertex->requestSynthesizeInstruction(Tessaline::Keys::ShaderVariable::Position, Tessaline::VariableScope::ToNextStage));
		ASSERT_TRUE(generator.declareMatrixPushConstantBlock(*vertex));
		// The source text is assembled last, once the material's code, the position and the matrix
		// block have all been added to the stage.
		ASSERT_TRUE(vertex->generateSourceCode(generator));

		auto * fragment = program.initFragmentShader("SkyFragment");
		ASSERT_NE(fragment, nullptr);
		ASSERT_TRUE(fragment->declare(Tessaline::Declaration::OutputFragment{0, "vec4", "svOutputFragment"}));
		// Takes over the outputs of the vertex stage, which is why that stage is complete before
		// the fragment stage begins.
		ASSERT_TRUE(fragment->connectFromPreviousShader(*vertex));
		UnlitLightGenerator light;
		ASSERT_TRUE(sky->generateFragmentShaderCode(generator, light.generator, *fragment));
		// Both expressions name variables that the material's fragment code declares, so these
		// lines must follow generateFragmentShaderCode(). Their order counts too: the colour is
		// written with an alpha of 1.0, then the reactive mask replaces that alpha.
		fragment->addOutputInstruction("\tsvOutputFragment = " + sky->fragmentColor() + ";\n");
		fragment->addOutputInstruction("\tsvOutputFragment.a = " + sky->reactiveMaskExpression() + ";\n");
		ASSERT_TRUE(fragment->generateSourceCode(generator));

		Tests::expectCompiles(*vertex, Tests::ShaderStage::Vertex);
		Tests::expectCompiles(*fragment, Tests::ShaderStage::Fragment);

		const auto & source = fragment->sourceCode();
		// The direction is the untransformed vertex position, so the dome is looked up in its own
		// space.
		EXPECT_NE(vertex->sourceCode().find("skyDirection = vaVertex;"), std::string::npos) << vertex->sourceCode();

		for ( const char * function : {"atmFromUnitToSubUv", "atmRaySphereNearest", "atmTransmittanceParametersToUv", "atmSkyViewParametersToUv", "atmSkyViewLookup", "atmGrade", "atmLunarReflectance"} )
		{
			// The space before the parenthesis is part of the search: a call written without it
			// doesn't count as the function being there.
			EXPECT_NE(source.find(std::string{function} + " ("), std::string::npos) << function;
		}

		/* One program for every configuration: the four moon blocks and the textured planet are always there. */
		for ( const char * sampler : {"skyMoonSurface0", "skyMoonSurface1", "skyMoonSurface2", "skyMoonSurface3", "skyPlanetSurfaceMap"} )
		{
			// textureGrad receives its derivatives as arguments, so a lookup stays defined inside
			// a branch, where the implicit derivatives of texture() may not be.
			EXPECT_NE(source.find(std::string{"textureGrad("} + sampler), std::string::npos) << sampler;
		}

		EXPECT_NE(source.find("32768"), std::string::npos) << "the disc's ceiling";

		/* The blocks as glslang lays them out: the material's four vec4 in 64 bytes, the atmosphere's eight in 128. */
		std::string log;
		const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, source, &log);
		const auto material = blocks.find("SkyAtmosphereMaterial");
		ASSERT_NE(material, blocks.end()) << log;
		EXPECT_EQ(material->second.size, 64);

		// Each vec4 takes 16 bytes, or four floats of UniformData: skyStar at byte 16 starts at
		// float 4. A member moved in the GLSL block alone would make the shader read another
		// group's values.
		const std::vector< std::pair< std::string, int32_t > > offsets{{"skyGrading", 0}, {"skyStar", 16}, {"skyMoonSurfaces", 32}, {"skyPlanetSurface", 48}};

		for ( const auto & [member, offset] : offsets )
		{
			const auto entry = material->second.offsets.find(member);
			// Fatal, because the next line dereferences the iterator.
			ASSERT_NE(entry, material->second.offsets.end()) << member;
			EXPECT_EQ(entry->second, offset) << member;
		}

		const auto parameters = blocks.find("AtmosphereParameters");
		ASSERT_NE(parameters, blocks.end()) << log;
		EXPECT_EQ(parameters->second.size, 128);
	}
}
