/*
 * The screen-space lighting passes at 640 × 360 on lavapipe, without the validation layer, each against a peer in the
 * same run, every iteration recorded, submitted and waited for on a fence.
 * - The four screen-space effects, each against one empty fullscreen pass into an RGBA16F target of the frame's size
 *   (BM_EmptyFullscreenPass), each timed as the overlay flush records it: the effect's own passes, the shared denoise of
 *   its term where it uses it, and the combine of its contribution into the chain colour. They all look at one floor
 *   seen from 1.5 m, pitched down 45°, so that it fills the frame (depths from about 1.4 m to 5 m, every pixel
 *   responsive to occlusion, contact shadows and reflection, metallic with roughness 0.1), under a sun from behind the
 *   eye that lights all of it:
 *   - ambient occlusion (BM_SSAO): 32 samples for each half-resolution pixel. Goal: within 12× the empty pass;
 *   - contact shadows (BM_SSContactShadows): 16 steps for each pixel towards the sun, no step blocked. For reference;
 *   - indirect diffuse (BM_IndirectDiffuse): SSGI with its default settings (8 rays of 16 steps at half size, without
 *     the sky term, which needs the bindless table) and its GI denoiser, its history valid. For reference;
 *   - reflections (BM_SSR): the Hi-Z and colour pyramids rebuilt, the mirror ray traced and resolved (without the
 *     environment fallback, which needs the bindless table), blurred and blended. For reference.
 * - The reflections' min-depth pyramid (BM_HiZBuild): the copy of the floor's D32 depth into level 0 of the R32F Hi-Z
 *   pyramid and the reductions of its nine further levels, as the reflections record it each frame; against a plain
 *   copy of that depth into a depth image of its size (BM_DepthCopy, vkCmdCopyImage with its barriers). Goal: within
 *   3× the copy.
 * - The deferred light resolve: 1024 point lights of 2 m reach scattered over a 40 m plane, its tile-culling pass and
 *   its additive fullscreen draw recorded over the geometry buffer the scene pass left, with the tile culling on
 *   (BM_DeferredResolveTileCulled) against the same record with it off (BM_DeferredResolveEveryLightPerTile: every tile
 *   holds every light). Goal: culling at least 4 times faster (ratio <= 0.25). The plane is of a matte standard
 *   material; the default camera looks straight down at it from high enough to see all of it; an effect that asks for
 *   the geometry buffer and passes the frame on keeps the frame on the internal path, so that the scene target holds
 *   normals, material properties, albedo and depth. The frames before the timing prepare the resolve: each timed
 *   iteration records the prepared lights again.
 * Every case runs 5 repetitions, those of all cases in random order unless the command line says otherwise (lavapipe
 * runs on every core, so a load that comes and goes on the machine falls on both sides of a pair alike); the medians of
 * their real times are reported, then each pair's ratio, ours over the peer's, with its goal.
 */

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ConstantPass.hpp"
#include "MedianRatios.hpp"
#include "RendererBenchHarness.hpp"
#include "Audio/Manager.hpp"
#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/CombinePass.hpp"
#include "Graphics/DeferredLightResolve.hpp"
#include "Graphics/DenoisePass.hpp"
#include "Graphics/Effects/Lighting/SSAO.hpp"
#include "Graphics/Effects/Lighting/SSContactShadows.hpp"
#include "Graphics/Effects/Lighting/SSGI.hpp"
#include "Graphics/Effects/Lighting/SSR.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SceneRenderTarget.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Input/Manager.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EffectDoubles.hpp"
#include "Support/EffectDrawing.hpp"
#include "Support/Eventually.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace
{
	using namespace Ovl;
	using FrameContext = Graphics::IndirectPostProcessEffect::FrameContext;
	using Vector3 = Base::Math::Vector< 3, float >;
	using Frame = Base::Math::CartesianFrame< float >;

	constexpr uint32_t Width{640};
	constexpr uint32_t Height{360};
	constexpr int64_t Pixels{int64_t{Width} * Height};
	constexpr double MinimumTime{0.5};
	constexpr VkImageSubresourceRange DepthRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};

	/* The floor the effects look at: the eye's height above it and the view's pitch below the horizon. */
	constexpr float EyeHeight{1.5F};
	constexpr float PitchDegrees{45.0F};

	/* The deferred resolve's plane and lights. */
	constexpr float PlaneSide{40.0F};
	constexpr uint32_t LightCount{1024};
	constexpr float LightReach{2.0F};

	/*
	 * What the effects, the Hi-Z build and their peers draw from, made once: the main render target's view at the origin
	 * looking down −Z (a 60° perspective of the frame's proportions) and its view-reconstruction block; the floor's
	 * colour, depth (D32) and view-space normals as effect inputs; targets of the frame's size filled with constants (the
	 * material properties, the albedo, a still velocity); a scene whose main directional light shines from behind the
	 * eye; the frame context; the shared denoise and combine passes; the empty pass's target, the depth copy's image and
	 * the reflections whose Hi-Z pyramid the build case times.
	 */
	class LightingFixture final : public BenchHarness::RendererFixture
	{
		public:

			explicit LightingFixture (Tests::RendererHarness & engine)
				: RendererFixture{engine},
				m_constant{m_renderer, "ScreenSpaceLightingBench"},
				m_denoise{m_renderer},
				m_combine{m_renderer},
				m_reflections{m_renderer}
			{
				m_error = this->prepare();
			}

			~LightingFixture () override
			{
				if ( const auto device = m_renderer.device(); device != nullptr )
				{
					device->waitIdle("ScreenSpaceLightingBench");
				}

				m_sun.reset();
				m_sunNode.reset();
				m_scene.reset();
			}

			/** @brief The peer: one empty fullscreen pass into its target of the frame's size. */
			bool
			recordEmptyPass (const Vulkan::CommandBuffer & commandBuffer)
			{
				return m_constant.record(commandBuffer, m_emptyTarget, {0.25F, 0.5F, 0.75F, 1.0F});
			}

			/**
			 * @brief An overlay effect's frame as the flush records it: its own passes (before the shared denoise, or all of
			 * them), the shared denoise of its term and what follows it, the combine of its contribution into the colour;
			 * false when the denoise fails or the combine hands the colour back.
			 */
			bool
			recordOverlay (const Vulkan::CommandBuffer & commandBuffer, Graphics::IndirectPostProcessEffect & effect)
			{
				this->holdView();

				const auto & color = m_inputs->color();

				if ( effect.usesSharedDenoise() )
				{
					effect.recordPreDenoisePasses(commandBuffer, color, m_context);

					const std::vector< Graphics::IndirectPostProcessEffect::DenoiseContribution > group{effect.denoiseContribution(m_context)};

					if ( !m_denoise.record(commandBuffer, group, m_context) )
					{
						return false;
					}

					effect.recordPostDenoisePasses(commandBuffer, m_context);
				}
				else
				{
					effect.recordOverlayPasses(commandBuffer, color, m_context);
				}

				const std::vector< Graphics::IndirectPostProcessEffect::CombineContribution > contributions{effect.combineContribution(m_context)};

				return &m_combine.record(commandBuffer, color, contributions, m_context, 0) != &color;
			}

			/** @brief The reflections' Hi-Z pyramid rebuilt from the floor's depth. */
			bool
			recordHiZBuild (const Vulkan::CommandBuffer & commandBuffer)
			{
				m_reflections.pyramids().recordHiZ(commandBuffer, m_inputs->depth(), 0);

				return true;
			}

			/** @brief The peer: the floor's depth copied into the copy's image, the depth back in its layout. */
			bool
			recordDepthCopy (const Vulkan::CommandBuffer & commandBuffer)
			{
				const auto & source = *m_inputs->depth().image();

				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{source.handle(), VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, DepthRange},
					VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{m_depthCopy->handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, DepthRange},
					VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
				commandBuffer.copyImage(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *m_depthCopy, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
				commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{source.handle(), VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, DepthRange},
					VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

				return true;
			}

		private:

			/** @brief The main render target's view as the fixture set it (the deferred resolve's frames move it): the effects read it. */
			void
			holdView ()
			{
				auto & viewMatrices = m_renderer.mainRenderTarget()->viewMatrices();
				viewMatrices.updatePerspectiveViewProperties(static_cast< float >(Width), static_cast< float >(Height), 60.0F, 1000.0F);
				viewMatrices.updateViewCoordinates(Frame{}, {0.0F, 0.0F, 0.0F});
				viewMatrices.publishStateForRendering(0);
			}

			/**
			 * @brief The floor through the projection: per texel the depth of the ray through its centre where it meets the
			 * floor (1 where it does not, before the far plane) and the floor's view-space normal, alpha 2.1 (metallic,
			 * roughness 0.1).
			 */
			[[nodiscard]]
			static Tests::Offscreen::EffectInputImages
			floorImages (const Base::Math::Matrix< 4, float > & projection)
			{
				const float pitch = PitchDegrees * 3.14159265F / 180.0F;
				const Vector3 up{0.0F, std::cos(pitch), std::sin(pitch)};
				Tests::Offscreen::EffectInputImages images{
					.color = Tests::Offscreen::FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA},
					.depth = std::vector< float >(static_cast< size_t >(Width) * Height, 1.0F),
					.normals = Tests::Offscreen::FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}};

				for ( uint32_t y = 0; y < Height; ++y )
				{
					for ( uint32_t x = 0; x < Width; ++x )
					{
						const size_t index = static_cast< size_t >(y) * Width + x;
						const float ndcX = (static_cast< float >(x) + 0.5F) / static_cast< float >(Width) * 2.0F - 1.0F;
						const float ndcY = (static_cast< float >(y) + 0.5F) / static_cast< float >(Height) * 2.0F - 1.0F;
						/* The view ray of one metre along −Z. */
						const Vector3 direction{ndcX / projection[0], ndcY / projection[5], -1.0F};
						const float rise = Vector3::dotProduct(up, direction);
						const std::array< float, 4 > color{2.0F, 1.0F, 0.5F, 1.0F};
						const std::array< float, 4 > normal{up[0], up[1], up[2], 2.1F};

						for ( size_t channel = 0; channel < 4; ++channel )
						{
							images.color.data()[index * 4 + channel] = color[channel];
							images.normals.data()[index * 4 + channel] = normal[channel];
						}

						if ( rise < 0.0F )
						{
							const float distance = EyeHeight / -rise;
							const float depth = (projection[10] * -distance + projection[14]) / distance;

							images.depth[index] = depth > 0.0F && depth < 1.0F ? depth : 1.0F;
						}
					}
				}

				return images;
			}

			/** @brief Everything made and filled; the reason when a step fails. */
			std::string
			prepare ()
			{
				const auto mainTarget = m_renderer.mainRenderTarget();

				if ( !m_work.ready() || !m_constant.create(Width, Height) || !m_combine.create(Width, Height) || mainTarget == nullptr )
				{
					return "no command buffer, constant pass, combine pass or main render target";
				}

				this->holdView();

				const auto & viewMatrices = mainTarget->viewMatrices();
				const auto & projection = viewMatrices.projectionMatrix(0);

				m_pool = std::make_shared< Vulkan::CommandPool >(m_renderer.device(), m_renderer.device()->graphicsQueues().familyIndex(), false, true);
				m_inputs = std::make_unique< Tests::Offscreen::EffectInputs >(m_renderer, floorImages(projection));

				if ( !m_pool->createOnHardware() || !m_inputs->create(m_pool, *m_renderer.graphicsQueue()) )
				{
					return "the floor's colour, depth and normals were not made";
				}

				const BenchHarness::ConstantInput inputs[]{
					/* Reflectivity 15 (high nibble of red, the light-face bit clear), occlusion and contact-shadow responses 15. */
					{m_materialProperties, VK_FORMAT_R8G8B8A8_UNORM, "BenchMaterialProps", {240.0F / 255.0F, 1.0F, 0.0F, 0.0F}},
					{m_albedo, VK_FORMAT_R8G8B8A8_UNORM, "BenchAlbedo", {0.8F, 0.8F, 0.8F, 1.0F}},
					{m_velocity, VK_FORMAT_R16G16_SFLOAT, "BenchVelocity", {0.0F, 0.0F, 0.0F, 0.0F}},
					{m_emptyTarget, VK_FORMAT_R16G16B16A16_SFLOAT, "BenchEmptyPass", {}}
				};

				if ( auto failure = BenchHarness::fillInputs(m_renderer, m_constant, [this] (const auto & record) { return this->run(record); }, inputs, Width, Height); !failure.empty() )
				{
					return failure;
				}

				const auto block = Graphics::PostProcessor::viewReconstruction(projection, viewMatrices.viewMatrix(0, false, 0), viewMatrices.position(0));
				m_viewReconstruction = std::make_unique< Vulkan::UniformBufferObject >(m_renderer.device(), Graphics::ViewReconstructionGLSL::UniformBlockBytes, 0, true);

				if ( !m_viewReconstruction->createOnHardware() || !Graphics::IndirectPostProcessEffect::updateUniformBufferData(*m_viewReconstruction, block.block.data(), sizeof(block.block)) )
				{
					return "no view-reconstruction block";
				}

				/* The sun shines from behind the eye, a little from above and the side: it lights the whole floor. */
				m_scene = std::make_unique< Scenes::Scene >(m_renderer, m_audio, "ScreenSpaceLightingBench", 100.0F);
				const auto travel = Vector3{0.3F, -0.4F, -1.0F}.normalized();
				m_sunNode = m_scene->root()->createChild("SunNode", Frame{-travel * 100.0F}, 0);
				m_sun = m_sunNode->componentBuilder< Scenes::Component::DirectionalLight >("Sun").build();

				if ( m_sun == nullptr || m_scene->lightSet().mainDirectionalLight() != m_sun )
				{
					return "no sun";
				}

				m_sun->publishStateForRendering(0);

				m_context.depth = &m_inputs->depth();
				m_context.normals = &m_inputs->normals();
				m_context.materialProperties = &m_materialProperties;
				m_context.albedo = &m_albedo;
				m_context.velocity = &m_velocity;
				m_context.viewReconstruction = m_viewReconstruction.get();
				m_context.lightSet = &m_scene->lightSet();
				m_context.frameSize = {static_cast< float >(Width), static_cast< float >(Height)};
				m_context.deltaTime = 1.0F / 60.0F;
				m_context.time = 1.0F;
				m_context.sparseProjection = block.sparse;
				m_context.renderStateIndex = 0;

				if ( !m_reflections.create(Width, Height) || m_reflections.pyramids().hiZLevels() != 10 )
				{
					return "the reflections of the Hi-Z build were not made";
				}

				m_depthCopy = std::make_shared< Vulkan::Image >(m_renderer.device(), VK_IMAGE_TYPE_2D, Tests::Offscreen::EffectInputs::DepthFormat, VkExtent3D{Width, Height, 1}, VK_IMAGE_USAGE_TRANSFER_DST_BIT);

				return m_depthCopy->createOnHardware() ? std::string{} : "the depth copy's image was not made";
			}

			BenchHarness::ConstantPass m_constant;
			Graphics::DenoisePass m_denoise;
			Graphics::CombinePass m_combine;
			Graphics::Effects::Lighting::SSR m_reflections;
			Audio::Manager m_audio;
			std::unique_ptr< Scenes::Scene > m_scene;
			std::shared_ptr< Scenes::Node > m_sunNode;
			std::shared_ptr< Scenes::Component::DirectionalLight > m_sun;
			std::shared_ptr< Vulkan::CommandPool > m_pool;
			std::unique_ptr< Tests::Offscreen::EffectInputs > m_inputs;
			Graphics::IntermediateRenderTarget m_materialProperties;
			Graphics::IntermediateRenderTarget m_albedo;
			Graphics::IntermediateRenderTarget m_velocity;
			Graphics::IntermediateRenderTarget m_emptyTarget;
			std::shared_ptr< Vulkan::Image > m_depthCopy;
			std::unique_ptr< Vulkan::UniformBufferObject > m_viewReconstruction;
			FrameContext m_context;
	};

	/* The deferred resolve's scene on the program's renderer: the plane, the lights and the prepared resolve. */
	class ResolveFixture final : public BenchHarness::RendererFixture
	{
		public:

			explicit ResolveFixture (Tests::RendererHarness & engine)
				: RendererFixture{engine},
				m_engine{engine}
			{
				m_error = this->prepare();
			}

			~ResolveFixture () override
			{
				if ( const auto device = m_renderer.device(); device != nullptr )
				{
					device->waitIdle("ScreenSpaceLightingBench");
				}

				if ( m_scene != nullptr )
				{
					m_scene->disable();
				}

				m_entities.clear();
				m_scene.reset();
				m_mesh.reset();
				m_geometry.reset();
				m_material.reset();
				m_input.reset();

				if ( m_renderer.device() != nullptr )
				{
					m_renderer.deferredDestructor().flush();
					m_renderer.clearDefaultResources();
				}
			}

			/** @brief The prepared resolve recorded again, its tile culling on or off. */
			bool
			recordResolve (const Vulkan::CommandBuffer & commandBuffer, bool culling)
			{
				auto & resolve = m_renderer.deferredLightResolve();
				const auto & target = *m_renderer.sceneRenderTarget();

				resolve.enableTileCulling(culling);

				return resolve.record(commandBuffer, target, m_scene->renderReadSlot(), target.viewMatrices());
			}

		private:

			/** @brief The services, the plane's resources, the scene; the reason when a step fails. */
			std::string
			prepare ()
			{
				if ( !m_work.ready() || !m_engine.platform().primaryServices().initialize() || m_renderer.swapChain() == nullptr )
				{
					return "no command buffer, primary services or swap chain";
				}

				m_renderer.createDefaultResources(m_engine.resources());
				m_input = std::make_unique< Input::Manager >(m_engine.platform().primaryServices(), m_engine.platform().window());

				m_material = std::make_shared< Graphics::Material::StandardResource >(m_engine.resources(), "BenchMatte");
				m_geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(m_engine.resources(), "BenchPlane", Graphics::Geometry::EnableNormal);
				m_mesh = std::make_shared< Graphics::Renderable::MeshResource >(m_engine.resources(), "BenchPlaneMesh");

				const bool materialMade = m_material->initializeEnqueuing(true) && m_material->setAlbedoComponent(Graphics::Material::StandardResource::Color{0.5F, 0.5F, 0.5F, 1.0F}) && m_material->setRoughnessComponent(0.6F) && m_material->setMetalnessComponent(0.0F) && m_material->setManualLoadSuccess(true);

				if ( !materialMade || !m_geometry->load(Base::VertexFactory::ShapeGenerator::generateQuad< float, uint32_t >(PlaneSide, PlaneSide, {})) || !m_mesh->load(m_geometry, m_material) || !Tests::eventually([this] { return m_mesh->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation); }, std::chrono::seconds{5}) )
				{
					return "the plane's material or mesh was not made";
				}

				if ( !this->buildScene() )
				{
					return "the scene, its plane, its lights or its camera were not made";
				}

				return this->prepared() ? std::string{} : "the first frames did not prepare the 1024 lights";
			}

			bool
			buildScene ()
			{
				m_scene = std::make_shared< Scenes::Scene >(m_renderer, m_audio, "DeferredLights", PlaneSide * 4.0F);
				m_scene->lightSet().enable(true);

				if ( !m_scene->enable(*m_input, m_engine.platform().settings()) )
				{
					return false;
				}

				const auto plane = m_scene->createStaticEntity("Plane", Frame{});

				if ( plane == nullptr || plane->componentBuilder< Scenes::Component::Visual >("Look").build(m_mesh, Graphics::RenderableInstance::Lighting::Enabled) == nullptr )
				{
					return false;
				}

				m_entities.push_back(plane);

				std::mt19937 random{1024};
				std::uniform_real_distribution< float > across{-PlaneSide * 0.5F, PlaneSide * 0.5F};
				std::uniform_real_distribution< float > height{0.2F, 1.5F};

				for ( uint32_t index = 0; index < LightCount; ++index )
				{
					auto entity = m_scene->createStaticEntity("Lamp" + std::to_string(index), Frame{Vector3{across(random), across(random), height(random)}});
					const auto light = entity != nullptr ? entity->componentBuilder< Scenes::Component::PointLight >("Bulb").build(0) : nullptr;

					if ( light == nullptr )
					{
						return false;
					}

					light->setIntensity(2.0F);
					light->setRadius(LightReach);
					m_entities.push_back(std::move(entity));
				}

				const auto cameraNode = m_scene->root()->findChild("DefaultCameraNode");
				const auto camera = cameraNode != nullptr ? std::dynamic_pointer_cast< Scenes::Component::Camera >(cameraNode->getComponent("DefaultCamera")) : nullptr;

				if ( camera == nullptr )
				{
					return false;
				}

				/* High enough to see the whole plane. */
				camera->move(Frame{Vector3{0.0F, 0.0F, PlaneSide * 1.4F}});
				m_scene->requirePostProcessStack().addEffect(Tests::geometryBufferPass(m_renderer));

				return true;
			}

			/** @brief A few frames, after which the resolve holds the 1024 lights prepared over the scene target. */
			bool
			prepared ()
			{
				for ( int frame = 0; frame < 4; ++frame )
				{
					m_scene->publishStateForRendering();

					if ( !m_renderer.beginFrame() )
					{
						return false;
					}

					m_renderer.renderFrame(m_scene, nullptr, nullptr);
				}

				m_renderer.device()->waitIdle("ScreenSpaceLightingBench");

				return m_renderer.sceneRenderTarget() != nullptr && m_renderer.deferredLightResolve().resolvedLights().size() == LightCount;
			}

			Tests::RendererHarness & m_engine;
			Audio::Manager m_audio;
			std::unique_ptr< Input::Manager > m_input;
			std::shared_ptr< Graphics::Material::StandardResource > m_material;
			std::shared_ptr< Graphics::Geometry::IndexedVertexResource > m_geometry;
			std::shared_ptr< Graphics::Renderable::MeshResource > m_mesh;
			std::shared_ptr< Scenes::Scene > m_scene;
			std::vector< std::shared_ptr< Scenes::StaticEntity > > m_entities;
	};

	/* One overlay effect created at the frame's size, its frame every iteration after two untimed frames that build the
	 * shared passes' programs and the effect's history; skipped when it cannot be created or does not combine. */
	template< typename effect_t >
	void
	runOverlay (benchmark::State & state)
	{
		auto * bench = BenchHarness::sharedFixture< LightingFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		effect_t effect{bench->renderer()};
		const auto record = [&] (const Vulkan::CommandBuffer & commandBuffer) { return bench->recordOverlay(commandBuffer, effect); };

		if ( !effect.create(Width, Height) || !bench->run(record) || !bench->run(record) )
		{
			state.SkipWithError("the effect was not created or did not combine");

			return;
		}

		BenchHarness::timeRecordings(state, *bench, Pixels, record, "the effect's frame did not complete");
	}

	/* One of the lighting fixture's recordings, timed after an untimed one. */
	void
	runLightingStep (benchmark::State & state, bool (LightingFixture::*step) (const Vulkan::CommandBuffer &), const char * failure)
	{
		auto * bench = BenchHarness::sharedFixture< LightingFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		const auto record = [&] (const Vulkan::CommandBuffer & commandBuffer) { return (bench->*step)(commandBuffer); };

		if ( !bench->run(record) )
		{
			state.SkipWithError(failure);

			return;
		}

		BenchHarness::timeRecordings(state, *bench, Pixels, record, failure);
	}

	void
	runResolve (benchmark::State & state, bool culling)
	{
		auto * bench = BenchHarness::sharedFixture< ResolveFixture >(state, Width, Height);

		if ( bench == nullptr )
		{
			return;
		}

		BenchHarness::timeRecordings(state, *bench, Pixels, [&] (const Vulkan::CommandBuffer & commandBuffer) { return bench->recordResolve(commandBuffer, culling); },
			"the resolve could not be recorded or submitted");
	}

	void
	BM_SSAO (benchmark::State & state)
	{
		runOverlay< Graphics::Effects::Lighting::SSAO >(state);
	}

	void
	BM_SSContactShadows (benchmark::State & state)
	{
		runOverlay< Graphics::Effects::Lighting::SSContactShadows >(state);
	}

	void
	BM_IndirectDiffuse (benchmark::State & state)
	{
		runOverlay< Graphics::Effects::Lighting::SSGI >(state);
	}

	void
	BM_SSR (benchmark::State & state)
	{
		runOverlay< Graphics::Effects::Lighting::SSR >(state);
	}

	void
	BM_EmptyFullscreenPass (benchmark::State & state)
	{
		runLightingStep(state, &LightingFixture::recordEmptyPass, "the empty pass's frame did not complete");
	}

	void
	BM_HiZBuild (benchmark::State & state)
	{
		runLightingStep(state, &LightingFixture::recordHiZBuild, "the Hi-Z build did not complete");
	}

	void
	BM_DepthCopy (benchmark::State & state)
	{
		runLightingStep(state, &LightingFixture::recordDepthCopy, "the depth copy did not complete");
	}

	void
	BM_DeferredResolveTileCulled (benchmark::State & state)
	{
		runResolve(state, true);
	}

	void
	BM_DeferredResolveEveryLightPerTile (benchmark::State & state)
	{
		runResolve(state, false);
	}
}

/* The screen-space effects, against the empty pass. */
BENCHMARK(BM_SSAO)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_SSContactShadows)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_IndirectDiffuse)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_SSR)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_EmptyFullscreenPass)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
/* The reflections' Hi-Z pyramid, against a copy of the depth. */
BENCHMARK(BM_HiZBuild)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DepthCopy)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
/* The deferred light resolve of 1024 lights, culled per tile against every light in every tile. */
BENCHMARK(BM_DeferredResolveTileCulled)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DeferredResolveEveryLightPerTile)->Unit(benchmark::kMillisecond)->MinTime(MinimumTime)->ReportAggregatesOnly(true)->UseRealTime();

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	MedianRatioReporter reporter{{
		/* The screen-space effects. */
		{"BM_SSAO", "BM_EmptyFullscreenPass", 12.0},
		{"BM_SSContactShadows", "BM_EmptyFullscreenPass", 0.0, "no goal set"},
		{"BM_IndirectDiffuse", "BM_EmptyFullscreenPass", 0.0, "no goal set"},
		{"BM_SSR", "BM_EmptyFullscreenPass", 0.0, "no goal set"},
		/* The reflections' Hi-Z pyramid. */
		{"BM_HiZBuild", "BM_DepthCopy", 3.0},
		/* The deferred resolve: culling at least 4 times faster. */
		{"BM_DeferredResolveTileCulled", "BM_DeferredResolveEveryLightPerTile", 0.25}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
