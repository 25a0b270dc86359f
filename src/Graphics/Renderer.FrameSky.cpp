/* The sky pass of the frame: the physical sky of a dynamic-sky background recorded into a command buffer of its own per
 * frame slot and submitted on the graphics queue before the frame's own submission; what it submitted stays per slot
 * for the passes that read the sky afterwards. */

#include "Renderer.hpp"
#include "Renderer.FrameState.hpp"
#include "RendererSkyPass.hpp"

#include <algorithm>
#include <cmath>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/IBLTexture.hpp"
#include "Graphics/Material/SkyAtmosphereResource.hpp"
#include "Graphics/Renderable/DynamicSkyResource.hpp"
#include "Graphics/RendererFrameScope.hpp"
#include "Graphics/StarCatalogueResource.hpp"
#include "Graphics/RenderTarget/SwapChain.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SkyState.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* Lux at the observer of a magnitude-0 point source. */
		constexpr float ZeroMagnitudeIlluminance{2.54e-6F};
		// The angular diameters of the sky state are in degrees, the star field's planet radii in
		// radians: this factor joins the two.
		constexpr float DegreesToRadians{3.14159265358979F / 180.0F};

		/** @brief A GPU profiler scope "SkyAtmosphere" / detail while the profiler runs; closed when it ends. */
		class ProfilerScope final
		{
			public:

				// Keeps whether a scope was really opened, so that the destructor closes nothing
				// when there is no profiler or it refused the scope. The command buffer is held by
				// reference and must outlive this object.
				ProfilerScope (Vulkan::GPUProfiler * profiler, const Vulkan::CommandBuffer & commandBuffer, const char * detail)
					: m_profiler{profiler}, m_commandBuffer{commandBuffer}
				{
					m_open = m_profiler != nullptr && m_profiler->beginSubmissionScope(m_commandBuffer, "SkyAtmosphere", detail);
				}

				// A copy would end the same scope a second time from its own destructor, so
				// neither copies nor moves exist.
				ProfilerScope (const ProfilerScope & copy) = delete;
				ProfilerScope (ProfilerScope && other) = delete;
				ProfilerScope & operator= (const ProfilerScope & copy) = delete;
				ProfilerScope & operator= (ProfilerScope && other) = delete;

				~ProfilerScope ()
				{
					// m_open can be true only when m_profiler is not null, so no second null test
					// is needed here.
					if ( m_open )
					{
						m_profiler->endScope(m_commandBuffer);
					}
				}

			private:

				Vulkan::GPUProfiler * m_profiler;
				const Vulkan::CommandBuffer & m_commandBuffer;
				bool m_open{false};
		};
	}

	namespace
	{
		/* What the sky pass draws from: a loaded dynamic sky's pieces (its load sets them), nothing for any other background (or none). */
		Renderer::SkyPassSource
		skyPassSourceOf (const Renderable::AbstractBackground * background) noexcept
		{
			// A dynamic_cast of a null pointer gives null, so a scene without a background takes
			// the same path as one with another kind of background.
			const auto * sky = dynamic_cast< const Renderable::DynamicSkyResource * >(background);

			if ( sky == nullptr || !sky->isLoaded() )
			{
				return {};
			}

			return {sky->skyAtmosphere(), sky->skyMaterial(), sky->starCatalogue()};
		}
	}

	// Five magnitudes are a factor of 100, and a lower magnitude is brighter: 0 gives 2.54e-6 lux,
	// 5 gives 2.54e-8 and -5 gives 2.54e-4.
	float
	illuminanceOfMagnitude (float magnitude) noexcept
	{
		// A NaN would spread into whatever is computed from the result, and minus infinity would
		// give an infinite illuminance; such a body counts as dark instead.
		if ( !std::isfinite(magnitude) )
		{
			return 0.0F;
		}

		return ZeroMagnitudeIlluminance * std::pow(10.0F, -0.4F * magnitude);
	}

	// Copies the state into the fixed-size form the atmosphere records from. An invalid state
	// gives default inputs, not an error, so the pass still runs with them.
	SkyFrameInputs
	skyFrameInputsOf (const Scenes::SkyState & state) noexcept
	{
		SkyFrameInputs inputs;

		if ( !state.valid )
		{
			return inputs;
		}

		inputs.sunDirection = state.sunDirection;
		inputs.sunIlluminance = state.sunColor * state.sunIlluminance;
		inputs.sunAngularDiameter = state.sunAngularDiameter;

		// The count is clamped to the capacity of the destination array, which bounds the loop
		// below; the moons beyond it are dropped, in the state's order.
		inputs.moonCount = std::min(state.moonCount, SkyFrameInputs::MaxMoons);

		for ( uint32_t index = 0; index < inputs.moonCount; ++index )
		{
			const auto & source = state.moons[index];
			auto & moon = inputs.moons[index];
			moon.direction = source.direction;
			moon.angularDiameter = source.angularDiameter;
			moon.illuminance = source.illuminance;
		}

		inputs.planetCount = std::min(state.planetCount, SkyFrameInputs::MaxPlanets);

		for ( uint32_t index = 0; index < inputs.planetCount; ++index )
		{
			const auto & source = state.planets[index];
			auto & planet = inputs.planets[index];
			planet.direction = source.direction;
			planet.pole = source.pole;
			planet.meridian = source.meridian;
			planet.lightDirection = source.lightDirection;
			// The state gives planets a magnitude where it gives moons an illuminance, so only the
			// planets are converted.
			planet.illuminance = illuminanceOfMagnitude(source.magnitude);
			planet.angularDiameter = source.angularDiameter;
			planet.phaseAngle = source.phaseAngle;
		}

		return inputs;
	}

	// A field without a catalogue is the sign for "no stars": frameStarField() and sceneSkyOf()
	// test that pointer alone. It is therefore set only when the state is valid and the catalogue
	// is loaded and not empty.
	SkyStarField
	skyStarFieldOf (const Scenes::SkyState & state, const std::shared_ptr< const StarCatalogueResource > & catalogue) noexcept
	{
		SkyStarField field;

		if ( !state.valid || catalogue == nullptr || !catalogue->isLoaded() || catalogue->stars().empty() )
		{
			return field;
		}

		field.catalogue = catalogue;
		field.equatorialAxes = state.equatorialAxes;
		field.planetCount = std::min(state.planetCount, SkyStarField::MaxPlanets);

		for ( uint32_t index = 0; index < field.planetCount; ++index )
		{
			const auto & source = state.planets[index];
			const float illuminance = illuminanceOfMagnitude(source.magnitude);
			// A planet is drawn as a neutral source, the same illuminance in the three channels,
			// with its angular radius: a diameter of 0.01 degree becomes 0.5 * 0.01 * 0.0174533,
			// about 0.0000873 radian.
			field.planets[index] = {source.direction, {illuminance, illuminance, illuminance}, 0.5F * source.angularDiameter * DegreesToRadians};
		}

		return field;
	}

	// Without a material the default grading applies. Otherwise the tint fills the first three
	// components, the intensity takes the fourth, and the saturation stands apart.
	SkyEnvironment::Grading
	skyGradingOf (const Material::SkyAtmosphereResource * material)
	{
		if ( material == nullptr )
		{
			return {};
		}

		const auto tint = material->tint();

		return {{tint.red(), tint.green(), tint.blue(), material->intensity()}, material->saturation()};
	}

	// Returns false without touching the texture set when the environment has nothing to publish
	// at once; otherwise the result is the texture set's own answer.
	bool
	adoptImmediateSkyEnvironment (Scenes::BindlessTextureSet & textures, const SkyEnvironment & environment, const std::shared_ptr< Vulkan::TextureInterface > & cubemap)
	{
		const auto & publication = environment.immediatePublication();

		if ( !publication.has_value() )
		{
			return false;
		}

		return textures.adoptSkyEnvironment(cubemap, publication->capture, publication->irradiance, publication->prefiltered);
	}

	// False means that the slot is outside the kept range (0 to 4 with five slots), and the caller
	// must not index the per-slot arrays with it.
	bool
	Renderer::clearSkySlot (uint32_t slot) noexcept
	{
		if ( slot >= FrameState::SkyPassSlots )
		{
			return false;
		}

		m_frameState->frameSkyAtmospheres[slot].reset();
		m_frameState->frameStarFields[slot] = SkyStarField{};

		return true;
	}

	// Null when the current slot is out of range or when its sky pass submitted nothing, so
	// callers must test it.
	std::shared_ptr< SkyAtmosphere >
	Renderer::frameSkyAtmosphere () const noexcept
	{
		const auto slot = this->currentFrameIndex();

		return slot < FrameState::SkyPassSlots ? m_frameState->frameSkyAtmospheres[slot] : nullptr;
	}

	// The pointer leads into the slot's own storage: the next clearSkySlot() of that slot empties
	// the field behind it, so it must not be kept from one frame to another.
	const SkyStarField *
	Renderer::frameStarField () const noexcept
	{
		const auto slot = this->currentFrameIndex();

		if ( slot >= FrameState::SkyPassSlots || m_frameState->frameStarFields[slot].catalogue == nullptr )
		{
			return nullptr;
		}

		return &m_frameState->frameStarFields[slot];
	}

	Renderer::SceneSky
	Renderer::sceneSkyOf (const Scenes::Scene & scene) noexcept
	{
		const auto sky = skyPassSourceOf(scene.background().get());

		if ( sky.atmosphere == nullptr || !sky.atmosphere->isCreated() )
		{
			return {};
		}

		// The second value comes from building the star field as the pass does, so both follow the
		// same conditions for having stars.
		return {true, skyStarFieldOf(scene.skyStateForRendering(scene.renderReadSlot()), sky.catalogue).catalogue != nullptr};
	}

	void
	Renderer::renderSkyAtmosphere (RendererFrameScope & scope, Scenes::Scene & scene)
	{
		/* Only a dynamic-sky background carries a physical sky; any other leaves the slot cleared, so that nothing
		 * reads the sky of an earlier frame. */
		const auto readSlot = scene.renderReadSlot();

		// The read slot is taken once and serves both the sky state and the camera matrices; two
		// separate reads could mix two different states in one frame.
		this->renderSkyAtmosphere(scope, skyPassSourceOf(scene.background().get()), scene.skyStateForRendering(readSlot), readSlot, &scene.bindlessTextureSet());
	}

	// Clears the slot, gathers the inputs, records three steps, submits them, then publishes. The
	// slot is filled at the very end, so each early return leaves it empty and the later passes
	// see no sky.
	void
	Renderer::renderSkyAtmosphere (RendererFrameScope & scope, const SkyPassSource & sky, const Scenes::SkyState & state, uint32_t readSlot, Scenes::BindlessTextureSet * textures)
	{
		const auto slot = scope.frameIndex();

		if ( !this->clearSkySlot(slot) )
		{
			return;
		}

		const auto cubemap = textures != nullptr ? textures->environmentCubemap() : nullptr;

		if ( sky.atmosphere == nullptr || !sky.atmosphere->isCreated() )
		{
			return;
		}

		auto & atmosphere = *sky.atmosphere;
		auto inputs = skyFrameInputsOf(state);
		auto starField = skyStarFieldOf(state, sky.catalogue);

		if ( m_swapChain != nullptr )
		{
			// Without a swap chain the camera inputs keep their defaults. With one, the altitude
			// is the Y coordinate of the camera position in the read slot.
			const auto & matrices = m_swapChain->viewMatrices();
			inputs.cameraAltitude = matrices.position(readSlot)[1];
			// The product applies the view and then the projection; its inverse leads from clip
			// space back through both.
			inputs.inverseRelativeViewProjection = (matrices.projectionMatrix(readSlot) * matrices.viewMatrix(readSlot, true, 0)).inverse();
		}

		// A reference to the slot's entry, so that the assignment further down replaces the kept
		// buffer.
		auto & commandBuffer = m_frameState->skyCommandBuffers[slot];

		/* The scope's pool is reset as a whole each frame: a buffer of a pool the scope no longer has is made again. */
		if ( commandBuffer == nullptr || commandBuffer->commandPool() != scope.commandPool() )
		{
			auto created = std::make_shared< Vulkan::CommandBuffer >(scope.commandPool());

			if ( !created->isCreated() )
			{
				TraceError{TracerTag} << "Unable to create the sky atmosphere command buffer of frame #" << slot << " !";

				return;
			}

			// Stored only once created: after a failure the entry keeps its former value, and the
			// next use of the slot tries again.
			commandBuffer = std::move(created);
		}

		if ( !commandBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			TraceError{TracerTag} << "Unable to begin the sky atmosphere command buffer !";

			return;
		}

		commandBuffer->setCheckpoint("sky-atmosphere");

		auto * profiler = m_gpuProfiler.get();
		// From recordEnvironment() on, each path out of this method must call onSubmitted() once,
		// with false when the commands never reached the queue.
		auto & environment = atmosphere.environment();

		{
			// The braces end the profiler scope before the next one opens, and the last of them
			// before the command buffer ends.
			const ProfilerScope scopeSkyView{profiler, *commandBuffer, "SkyView"};
			// The result is dropped: the steps after it are recorded whatever it reports.
			static_cast< void >(atmosphere.recordFrame(*commandBuffer, inputs));
		}

		// One grading for the aerial perspective and the environment, so that both show the same
		// tint, intensity and saturation.
		const auto grading = skyGradingOf(sky.material.get());

		{
			const ProfilerScope scopeAerial{profiler, *commandBuffer, "AerialPerspective"};
			static_cast< void >(atmosphere.recordAerialPerspective(*commandBuffer, inputs, grading));
		}

		{
			const ProfilerScope scopeEnvironment{profiler, *commandBuffer, "Environment"};
			atmosphere.recordEnvironment(*this, *commandBuffer, inputs, grading);
		}

		if ( !commandBuffer->end() )
		{
			TraceError{TracerTag} << "Unable to finish the sky atmosphere command buffer !";

			environment.onSubmitted(false);

			return;
		}

		/* No semaphore, no fence: the frame's own submission follows on the same queue. */
		const auto frontier = m_device->uploadFrontier();
		Vulkan::SynchInfo synchInfo{};
		// The span only views the frontier, which must stay alive until submit() has returned.
		synchInfo.completionPoints = std::span< const Vulkan::SubmissionPoint >{frontier.data(), frontier.size()};

		// A missing queue is handled as a failed submission, so the environment is told in both
		// cases.
		if ( m_graphicsQueue == nullptr || !m_graphicsQueue->submit(commandBuffer->handle(), synchInfo) )
		{
			TraceError{TracerTag} << "Unable to submit the sky atmosphere command buffer !";

			environment.onSubmitted(false);

			return;
		}

		environment.onSubmitted(true);

		/* A whole cycle at once means a new sky: the temporal effects restart their history. */
		if ( environment.recordedWholeCycle() )
		{
			m_frameState->temporalDiscontinuity.request();
		}

		if ( textures != nullptr && environment.immediatePublication().has_value() )
		{
			/* The adopted cubemaps are read through the bindless table only. */
			if ( m_bindlessTextureManager->usable() )
			{
				static_cast< void >(adoptImmediateSkyEnvironment(*textures, environment, cubemap));
			}
			else if ( !m_frameState->skyAdoptionAbsenceTraced )
			{
				// The pass runs each frame; the flag keeps this note to a single line in the log.
				m_frameState->skyAdoptionAbsenceTraced = true;

				TraceInfo{TracerTag} << "The device has no descriptor indexing: the sky's environment is baked, but scenes do not adopt it.";
			}
		}

		// Reached only after an accepted submission. The shared pointer keeps the atmosphere alive
		// for the readers of this slot, even if the scene drops its background, until the slot is
		// cleared again.
		m_frameState->frameSkyAtmospheres[slot] = sky.atmosphere;
		m_frameState->frameStarFields[slot] = std::move(starField);
	}
}
