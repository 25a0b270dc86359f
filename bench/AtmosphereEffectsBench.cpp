/*
 * Atmosphere effect costs at 640×360 on lavapipe, without the validation layer, each against an empty fullscreen pass
 * on the same inputs (BM_EmptyFullscreenPass: it samples the effects' three inputs, the colour, the depth and the
 * material properties, and writes them into an RGBA16F target of the same size) in the same run, every iteration
 * recorded, submitted and waited for on a fence. The inputs are made once and shared: an HDR scene colour, the depth of a surface 200 m
 * away, material properties with the full fog response, the view-reconstruction block of a camera 2 m up looking
 * along −Z, the scene's sun and a participating medium (density 0.002 /m falling off at 0.01 /m, reaching 1 km).
 * - the atmospheric fog (BM_AtmosphericFog): goal within 1.5× the empty pass;
 * - the aerial perspective (BM_AerialPerspective) under the default Earth atmosphere, its two volumes computed once
 *   for the camera: goal within 2×;
 * - the volumetric scattering at 32 samples (BM_VolumetricScattering32), under a sun with one cascade of 1024²
 *   texels (cleared to the far plane: every step compares against the map): goal within 12×.
 * - the star pass (BM_StarPassOf9000Stars): 9000 catalogue stars (random directions, magnitudes 0 to 6.5) under the
 *   Earth sky, the target cleared and every footprint drawn, against an empty fullscreen pass on its own input, the
 *   sky's transmittance table (BM_EmptyPassOnTheSkyTable): goal within 3×.
 * Every case runs 5 repetitions, those of all cases in random order unless the command line says otherwise; the
 * medians of their real times are reported, then each pair's ratio, ours over the peer's, with its goal.
 */

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>

#include <json/json.h>

#include "ConstantPass.hpp"
#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "Audio/Manager.hpp"
#include "Graphics/Effects/Atmosphere/AerialPerspective.hpp"
#include "Graphics/Effects/Atmosphere/AtmosphericFog.hpp"
#include "Graphics/Effects/Atmosphere/StarField.hpp"
#include "Graphics/Effects/Atmosphere/VolumetricScattering.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/SkyStarField.hpp"
#include "Graphics/StarCatalogueResource.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/ParticipatingMedium.hpp"
#include "Scenes/Scene.hpp"
#include "Support/ResourceProviderDouble.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace
{
	using namespace Ovl;
	using FrameContext = Graphics::IndirectPostProcessEffect::FrameContext;
	using ShadowMapCascaded = Graphics::RenderTarget::ShadowMap< Graphics::ViewMatricesCascadedUBO >;

	constexpr uint32_t Width{640};
	constexpr uint32_t Height{360};
	constexpr double MinimumTime{0.5};
	constexpr float Near{0.1F};
	constexpr float Far{1000.0F};
	constexpr float ViewDepth{200.0F};
	constexpr uint32_t StarCount{9000};

	/* The empty pass: what every effect here samples, read as they read it (level 0), written as it was read. */
	constexpr auto InputsFragmentSource{R"(#version 450
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 0) uniform sampler2D sceneTex;
layout(set = 0, binding = 1) uniform sampler2D depthTex;
layout(set = 0, binding = 2) uniform sampler2D materialPropsTex;
void main ()
{
	outColor = vec4(textureLod(sceneTex, vUV, 0.0).rgb, textureLod(depthTex, vUV, 0.0).r + textureLod(materialPropsTex, vUV, 0.0).a);
}
)"};

	/* The star pass's empty pass: its one input, the sky's transmittance table, bound and not read. */
	constexpr auto SkyTableFragmentSource{R"(#version 450
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 0) uniform sampler2D transmittanceLut;
void main ()
{
	outColor = vec4(0.0);
}
)"};

	/* Everything the four effects and the two empty passes draw from, made once. */
	class AtmosphereFixture final : public BenchHarness::RendererFixture
	{
		public:

			explicit AtmosphereFixture (Tests::RendererHarness & engine)
				: RendererFixture{engine},
				m_constant{m_renderer, "AtmosphereEffectsBench"},
				m_stars{m_renderer}
			{
				m_error = this->prepare();
			}

			~AtmosphereFixture () override
			{
				if ( const auto device = m_renderer.device(); device != nullptr )
				{
					device->waitIdle("AtmosphereEffectsBench");
				}

				if ( m_shadowMap != nullptr )
				{
					m_shadowMap->destroyRenderTarget();
				}

				m_stars.destroy();
				m_sky.reset();
				m_sun.reset();
				m_sunNode.reset();
				m_scene.reset();
			}

			[[nodiscard]] const FrameContext & context () const noexcept { return m_context; }
			[[nodiscard]] const Graphics::IntermediateRenderTarget & color () const noexcept { return m_color; }
			[[nodiscard]] const ShadowMapCascaded & shadowMap () const noexcept { return *m_shadowMap; }
			[[nodiscard]] const Graphics::CascadedShadowGLSL::CascadeBlock & cascades () const noexcept { return m_cascades; }

			/** @brief The sun as the scattering reads it. */
			[[nodiscard]]
			Graphics::Effects::Atmosphere::SunLight
			sunLight () const noexcept
			{
				return Graphics::Effects::Atmosphere::SunLight::of(m_sun.get(), 0);
			}

			/** @brief The floor: the empty pass over the inputs into its target. */
			void
			recordFloor (const Vulkan::CommandBuffer & commandBuffer) const
			{
				Graphics::IndirectPostProcessEffect::recordFullscreenPass(commandBuffer, m_floorTarget, *m_floorPipeline, *m_floorLayout, *m_floorSet, nullptr, 0);
			}

			/** @brief The star pass over the catalogue; false unless it drew every star. */
			bool
			recordStars (const Vulkan::CommandBuffer & commandBuffer)
			{
				m_stars.recordOverlayPasses(commandBuffer, m_stars.target(), m_starContext);

				return m_stars.starCount() == StarCount;
			}

			/** @brief The star pass's floor: the empty pass over the sky's table into its target. */
			void
			recordSkyTableFloor (const Vulkan::CommandBuffer & commandBuffer) const
			{
				Graphics::IndirectPostProcessEffect::recordFullscreenPass(commandBuffer, m_skyTableTarget, *m_skyTablePipeline, *m_skyTableLayout, *m_skyTableSet, nullptr, 0);
			}

		private:

			/** @brief Everything made and filled; the reason when a step fails. */
			std::string
			prepare ()
			{
				if ( !m_constant.create(Width, Height) )
				{
					return "no command buffer or constant pass";
				}

				const float depth = (-Far / (Near - Far) * ViewDepth + Near * Far / (Near - Far)) / ViewDepth;
				const BenchHarness::ConstantInput inputs[]{
					{m_color, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchColor", {2.0F, 1.0F, 0.5F, 1.0F}},
					{m_depth, VK_FORMAT_R32_SFLOAT, "BenchDepth", {depth, 0.0F, 0.0F, 1.0F}},
					{m_materialProperties, VK_FORMAT_R8G8B8A8_UNORM, "BenchMaterialProps", {0.0F, 0.0F, 0.0F, 1.0F}},
					{m_floorTarget, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchFloor", {}},
					{m_skyTableTarget, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchSkyTableFloor", {}}
				};
				const auto run = [this] (const std::function< bool (const Vulkan::CommandBuffer &) > & record) { return this->run(record); };

				if ( std::string failure = BenchHarness::fillInputs(m_renderer, m_constant, run, inputs, Width, Height); !failure.empty() )
				{
					return failure;
				}

				/* The camera 2 m up, looking down -Z. */
				const auto projection = BenchHarness::frameProjection(Near, Far);
				bool sparse = false;
				m_viewReconstruction = BenchHarness::frameViewReconstruction(m_renderer, Near, Far, sparse, 2.0F);

				if ( m_viewReconstruction == nullptr )
				{
					return "no view-reconstruction block";
				}

				/* The sun, from ahead and above, on a node of a scene of its own. */
				m_scene = std::make_unique< Scenes::Scene >(m_renderer, m_audio, "AtmosphereEffectsBench", 100.0F);
				m_sunNode = m_scene->root()->createChild("SunNode", Base::Math::CartesianFrame< float >{Base::Math::Vector< 3, float >{0.0F, 50.0F, -86.6F}}, 0);
				m_sun = m_sunNode->componentBuilder< Scenes::Component::DirectionalLight >("Sun").build();

				if ( m_sun == nullptr )
				{
					return "no sun";
				}

				m_sun->setIlluminance(100000.0F);
				m_sun->publishStateForRendering(0);

				m_medium = Scenes::ParticipatingMedium::ClearAir();
				m_medium.density = 0.002F;
				m_medium.heightFalloff = 0.01F;
				m_medium.maxDistance = 1000.0F;
				m_medium.enabled = true;

				if ( std::string sky = this->prepareSky(projection); !sky.empty() )
				{
					return sky;
				}

				m_context.depth = &m_depth;
				m_context.materialProperties = &m_materialProperties;
				m_context.lightSet = &m_scene->lightSet();
				m_context.participatingMedium = &m_medium;
				m_context.skyAtmosphere = m_sky.get();
				m_context.viewReconstruction = m_viewReconstruction.get();
				m_context.frameSize = {static_cast< float >(Width), static_cast< float >(Height)};
				m_context.sparseProjection = sparse;
				m_context.preExposure = 1.0F / 16384.0F;

				if ( std::string map = this->prepareShadowMap(); !map.empty() )
				{
					return map;
				}

				if ( std::string stars = this->prepareStars(); !stars.empty() )
				{
					return stars;
				}

				return this->prepareFloor();
			}

			/** @brief The catalogue of random stars, the star field over the sky and the view it draws through; the reason when a step fails. */
			std::string
			prepareStars ()
			{
				auto & viewMatrices = m_renderer.mainRenderTarget()->viewMatrices();
				viewMatrices.updatePerspectiveViewProperties(static_cast< float >(Width), static_cast< float >(Height), 90.0F, Far);
				viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{}, {0.0F, 0.0F, 0.0F});
				viewMatrices.publishStateForRendering(0);

				std::mt19937 engine{82};
				std::uniform_real_distribution< double > unit{0.0, 1.0};
				Json::Value stars{Json::arrayValue};

				for ( uint32_t index = 0; index < StarCount; ++index )
				{
					Json::Value entry{Json::arrayValue};
					entry.append(360.0 * unit(engine));
					entry.append(std::asin(2.0 * unit(engine) - 1.0) * 180.0 / std::numbers::pi);
					entry.append(6.5 * unit(engine));
					entry.append(2.0 * unit(engine) - 0.3);
					stars.append(entry);
				}

				Json::Value root{Json::objectValue};
				root["format"] = "OvalisStarCatalogue";
				root["version"] = 1;
				root["stars"] = stars;
				auto catalogue = std::make_shared< Graphics::StarCatalogueResource >(m_provider, "BenchStars");

				if ( !catalogue->load(root) || !m_stars.create(Width, Height) )
				{
					return "no star catalogue or star field";
				}

				m_field.catalogue = catalogue;
				m_starContext.starField = &m_field;
				m_starContext.skyAtmosphere = m_sky.get();

				return {};
			}

			/** @brief The empty pass's stage, pipeline and set over the inputs; the reason when a step fails. */
			std::string
			prepareFloor ()
			{
				auto & renderer = m_renderer;
				m_floorSet = m_constant.createSamplerSet({&m_color, &m_depth, &m_materialProperties}, "AtmosphereEffectsBench", "FloorSet");
				m_floorLayout = renderer.layoutManager().getPipelineLayout({m_constant.getInputLayout(3, 0)}, {});
				const auto fragment = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), "AtmosphereEffectsBenchInputsFS", Tessaline::ShaderType::FragmentShader, InputsFragmentSource);

				if ( m_floorSet == nullptr || m_floorLayout == nullptr || fragment == nullptr )
				{
					return "no empty pass";
				}

				m_floorPipeline = m_constant.createFullscreenPipeline("AtmosphereEffectsBench", "AtmosphereEffectsBenchInputs", m_constant.getFullscreenVertexShader(), fragment, m_floorLayout, m_floorTarget);

				if ( m_floorPipeline == nullptr )
				{
					return "no empty pass pipeline";
				}

				m_skyTableSet = m_constant.createSamplerSet({&m_sky->transmittanceTexture()}, "AtmosphereEffectsBench", "SkyTableFloorSet");
				m_skyTableLayout = renderer.layoutManager().getPipelineLayout({m_constant.getInputLayout(1, 0)}, {});
				const auto skyTableFragment = renderer.shaderManager().getShaderModuleFromSourceCode(renderer.device(), "AtmosphereEffectsBenchSkyTableFS", Tessaline::ShaderType::FragmentShader, SkyTableFragmentSource);

				if ( m_skyTableSet == nullptr || m_skyTableLayout == nullptr || skyTableFragment == nullptr )
				{
					return "no empty pass on the sky's table";
				}

				m_skyTablePipeline = m_constant.createFullscreenPipeline("AtmosphereEffectsBench", "AtmosphereEffectsBenchSkyTable", m_constant.getFullscreenVertexShader(), skyTableFragment, m_skyTableLayout, m_skyTableTarget);

				return m_skyTablePipeline != nullptr ? std::string{} : "no empty pass pipeline on the sky's table";
			}

			/** @brief The physical sky and its two volumes of the camera; the reason when a step fails. */
			std::string
			prepareSky (const Base::Math::Matrix< 4, float > & projection)
			{
				m_sky = std::make_unique< Graphics::SkyAtmosphere >("AtmosphereEffectsBench", Graphics::AtmosphereParameters::earth());

				if ( !m_sky->createOnHardware(m_renderer) )
				{
					return "no sky";
				}

				Graphics::SkyFrameInputs inputs;
				inputs.inverseRelativeViewProjection = projection.inverse();
				bool recorded = false;

				if ( !this->run([&] (const Vulkan::CommandBuffer & commandBuffer) {
					recorded = m_sky->recordFrame(commandBuffer, inputs) && m_sky->recordAerialPerspective(commandBuffer, inputs, {});

					return recorded;
				}) )
				{
					return "the sky's volumes were not computed";
				}

				return {};
			}

			/** @brief The sun's map of one cascade, cleared to the far plane, and its block; the reason when a step fails. */
			std::string
			prepareShadowMap ()
			{
				m_shadowMap = std::make_shared< ShadowMapCascaded >("BenchSun", 1024, 500.0F, 1, 0.5F);

				if ( !m_shadowMap->createRenderTarget(m_renderer) )
				{
					return "no shadow map";
				}

				/* Straight down from 60 m over 200 m × 200 m, 100 m deep. */
				m_cascades.matrices[0] = {
					1.0F / 100.0F, 0.0F, 0.0F, 0.0F,
					0.0F, 0.0F, -1.0F / 100.0F, 0.0F,
					0.0F, 1.0F / 100.0F, 0.0F, 0.0F,
					0.0F, 0.0F, 0.6F, 1.0F};
				m_cascades.splitDistances[0] = Far;

				return {};
			}

			BenchHarness::ConstantPass m_constant;
			Audio::Manager m_audio;
			std::unique_ptr< Scenes::Scene > m_scene;
			std::shared_ptr< Scenes::Node > m_sunNode;
			std::shared_ptr< Scenes::Component::DirectionalLight > m_sun;
			Scenes::ParticipatingMedium m_medium;
			std::unique_ptr< Graphics::SkyAtmosphere > m_sky;
			std::shared_ptr< ShadowMapCascaded > m_shadowMap;
			Graphics::CascadedShadowGLSL::CascadeBlock m_cascades;
			Graphics::IntermediateRenderTarget m_color;
			Graphics::IntermediateRenderTarget m_depth;
			Graphics::IntermediateRenderTarget m_materialProperties;
			Graphics::IntermediateRenderTarget m_floorTarget;
			std::unique_ptr< Vulkan::UniformBufferObject > m_viewReconstruction;
			std::unique_ptr< Vulkan::DescriptorSet > m_floorSet;
			std::shared_ptr< Vulkan::PipelineLayout > m_floorLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_floorPipeline;
			FrameContext m_context;
			Tests::ResourceProviderDouble m_provider;
			Graphics::Effects::Atmosphere::StarField m_stars;
			Graphics::SkyStarField m_field;
			FrameContext m_starContext;
			Graphics::IntermediateRenderTarget m_skyTableTarget;
			std::unique_ptr< Vulkan::DescriptorSet > m_skyTableSet;
			std::shared_ptr< Vulkan::PipelineLayout > m_skyTableLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_skyTablePipeline;
	};

	/* One effect created at the frame's size, its recording timed every iteration; skipped when it cannot be created or
	 * hands the colour back (it did nothing). */
	template< typename effect_t >
	void
	timeEffect (benchmark::State & state, const std::function< const Vulkan::TextureInterface & (effect_t &, AtmosphereFixture &, const Vulkan::CommandBuffer &) > & record)
	{
		auto * bench = BenchHarness::sharedFixture< AtmosphereFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		effect_t effect{bench->renderer()};

		if ( !effect.create(Width, Height) )
		{
			state.SkipWithError("the effect was not created");

			return;
		}

		for ( auto _ : state )
		{
			bool drew = false;
			const bool done = bench->run([&] (const Vulkan::CommandBuffer & commandBuffer) {
				drew = &record(effect, *bench, commandBuffer) != &bench->color();

				return true;
			});

			if ( !done || !drew )
			{
				state.SkipWithError(done ? "the effect did not draw" : "the effect's frame did not complete");

				return;
			}
		}

		state.SetItemsProcessed(state.iterations() * Width * Height);
	}

	void
	BM_AtmosphericFog (benchmark::State & state)
	{
		timeEffect< Graphics::Effects::Atmosphere::AtmosphericFog >(state, [] (auto & effect, AtmosphereFixture & bench, const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
			return effect.execute(commandBuffer, bench.color(), bench.context());
		});
	}

	void
	BM_AerialPerspective (benchmark::State & state)
	{
		timeEffect< Graphics::Effects::Atmosphere::AerialPerspective >(state, [] (auto & effect, AtmosphereFixture & bench, const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
			return effect.execute(commandBuffer, bench.color(), bench.context());
		});
	}

	void
	BM_VolumetricScattering32 (benchmark::State & state)
	{
		timeEffect< Graphics::Effects::Atmosphere::VolumetricScattering >(state, [] (auto & effect, AtmosphereFixture & bench, const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
			return effect.recordScattering(commandBuffer, bench.color(), bench.context(), bench.sunLight(), bench.shadowMap(), bench.cascades(), 1, 0.0F);
		});
	}

	void
	BM_EmptyFullscreenPass (benchmark::State & state)
	{
		if ( auto * bench = BenchHarness::sharedFixture< AtmosphereFixture >(state, Width, Height); bench != nullptr )
		{
			BenchHarness::timeRecordings(state, *bench, int64_t{Width} * Height, [bench] (const Vulkan::CommandBuffer & commandBuffer) {
				bench->recordFloor(commandBuffer);

				return true;
			}, "the empty pass did not complete");
		}
	}

	void
	BM_StarPassOf9000Stars (benchmark::State & state)
	{
		if ( auto * bench = BenchHarness::sharedFixture< AtmosphereFixture >(state, Width, Height); bench != nullptr )
		{
			BenchHarness::timeRecordings(state, *bench, int64_t{Width} * Height, [bench] (const Vulkan::CommandBuffer & commandBuffer) {
				return bench->recordStars(commandBuffer);
			}, "the star pass did not complete");
		}
	}

	void
	BM_EmptyPassOnTheSkyTable (benchmark::State & state)
	{
		if ( auto * bench = BenchHarness::sharedFixture< AtmosphereFixture >(state, Width, Height); bench != nullptr )
		{
			BenchHarness::timeRecordings(state, *bench, int64_t{Width} * Height, [bench] (const Vulkan::CommandBuffer & commandBuffer) {
				bench->recordSkyTableFloor(commandBuffer);

				return true;
			}, "the empty pass on the sky's table did not complete");
		}
	}
}

BENCHMARK(BM_AtmosphericFog)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_AerialPerspective)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_VolumetricScattering32)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_EmptyFullscreenPass)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_StarPassOf9000Stars)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_EmptyPassOnTheSkyTable)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		{"BM_AtmosphericFog", "BM_EmptyFullscreenPass", 1.5},
		{"BM_AerialPerspective", "BM_EmptyFullscreenPass", 2.0},
		{"BM_VolumetricScattering32", "BM_EmptyFullscreenPass", 12.0},
		{"BM_StarPassOf9000Stars", "BM_EmptyPassOnTheSkyTable", 3.0}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
