#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/PostProcessRecords.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class PrimaryServices;
}

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class DescriptorSet;
	class DescriptorSetLayout;
	class LayoutManager;
	class TextureInterface;
	class UniformBufferObject;
}

namespace Ovl::Graphics
{
	class CombinePass;
	class DenoisePass;
	class GrabPass;
	class OverflowCensus;
	class Renderer;

	namespace Geometry
	{
		class IndexedVertexResource;
	}

	namespace RenderTarget
	{
		class Abstract;
	}

	/** @brief Which slots one run of the indirect chain covers. */
	enum class ChainPhase : uint8_t
	{
		/** @brief Every slot. */
		Full = 0,
		/** @brief Contact shadows and indirect diffuse only, before the translucent objects are drawn. */
		PreTranslucency = 1,
		/** @brief Every slot but those two. */
		PostTranslucency = 2
	};

	/**
	 * @brief The renderer's post-processing service: the grab pass copying the scene's buffers, the shared combine and
	 * denoise passes, the overflow census, the screen quad and per-frame sets of the generated direct-effect program and
	 * the view-reconstruction blocks. Once per frame it copies the scene into the grab pass, runs the scene's indirect
	 * chain and draws the direct effects in the final composite.
	 * @note The renderer owns it and calls everything on the rendering thread (start and stop among its sub-services).
	 * GPU objects a new configuration replaces go to the renderer's deferred destruction.
	 */
	class PostProcessor final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag and the name of the input set's layout. */
			static constexpr auto ClassId{"PostProcessorService"};

			/** @brief The direct program's chain colour: the vec4 each direct effect reads and rewrites in turn. */
			static constexpr auto Fragment{"ov_Fragment"};

			/** @brief The input images a post-processing program may sample (combined image samplers at bindings 0 to 3). */
			static constexpr uint32_t InputImageCount{4};

			/** @brief The setting that arms the overflow census. */
			static constexpr auto OverflowCensusKey{"Core/Graphics/PostProcessing/OverflowCensus/Enabled"};

			/** @brief The name of the screen quad geometry. */
			static constexpr auto ScreenQuadName{"PostProcessQuad"};

			/** @brief The bounds of a chain run's deltaTime, in seconds. */
			static constexpr float MinimumDeltaTime{0.001F};
			static constexpr float MaximumDeltaTime{1.0F / 15.0F};

			using clock_t = std::chrono::steady_clock;

			/** @brief The service of that renderer: nothing made yet, pre-exposure 1, enabled, every flag off. */
			PostProcessor (PrimaryServices & primaryServices, Renderer & renderer) noexcept;

			PostProcessor (const PostProcessor & copy) = delete;
			PostProcessor (PostProcessor && other) = delete;
			PostProcessor & operator= (const PostProcessor & copy) = delete;
			PostProcessor & operator= (PostProcessor && other) = delete;

			/** @brief Releases what is left: the screen quad, the blocks, the sets, the census, then the passes. */
			~PostProcessor () override;

			/**
			 * @brief The layout of the post-processing input set, "PostProcessorService": four combined image samplers at
			 * bindings 0 to 3 (chain colour, depth, normals, material properties), one descriptor each, for the fragment stage;
			 * created and registered on the first request. Any thread (the layout manager locks itself). @return null when the layout cannot be made.
			 */
			[[nodiscard]]
			static std::shared_ptr< Vulkan::DescriptorSetLayout > getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) noexcept;

			/**
			 * @brief (Re)configures the chain for a render target and its needs: the census (once), new grab, combine and
			 * denoise passes, new per-frame sets, the view-reconstruction blocks when their count changed.
			 * @return false, with an Error, at the first step that fails; the earlier steps' results stay.
			 */
			bool configure (const std::shared_ptr< RenderTarget::Abstract > & renderTarget, bool hdr, bool depth, bool normals, bool materialProperties, bool albedo, bool velocity);

			/** @brief A frame slot's fence signalled: the census reads that slot back. */
			void onFrameSlotRetired (uint32_t frameSlot);

			/** @brief Copies the scene's colour (blit with HDR) and the auxiliary buffers the grab pass keeps; nothing without a grab pass or a scene colour. */
			void recordBlit (const Vulkan::CommandBuffer & commandBuffer) const;

			/** @brief What a chain run reads of the scene, besides the stack. */
			using SceneInputs = PostProcessSceneInputs;

			/**
			 * @brief Runs the stack's chain over the grab pass in slot order for that phase, overlays batched into the shared
			 * denoise and combine; a pre-translucency result is written back into the scene colour, any other becomes binding
			 * 0 of the direct program's set; an empty chain outside the pre-translucency phase binds the grab pass there, so
			 * that the final pass never reads what an effect taken out of the stack left bound. @return false for an empty
			 * chain, a missing grab pass, no set for the frame slot or a failed write.
			 */
			bool executeIndirectPostProcessEffects (const Vulkan::CommandBuffer & commandBuffer, PostProcessStack & stack, const SceneInputs & scene, ChainPhase phase);

			/** @brief Copies the texture into the scene colour (the pre-translucency result); an Error without the internal scene target. */
			void recordWriteBack (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & texture) const;

			/**
			 * @brief Draws the generated program of those direct effects (made once per list of effect objects and render
			 * pass) over the screen quad, inside the render pass being recorded. @return false, with an Error when the program
			 * cannot be generated, or without a set for the frame slot.
			 */
			bool executeDirectPostProcessEffects (const Vulkan::CommandBuffer & commandBuffer, const std::vector< std::shared_ptr< DirectPostProcessEffect > > & effects) const;

			/** @name What the renderer writes every frame (rendering thread). */
			/** @{ */
			void setEnvironmentStarMask (const std::array< float, 4 > & mask) noexcept { m_environmentStarMask = mask; }
			void setPreExposure (float preExposure) noexcept { m_preExposure = preExposure; }
			[[nodiscard]] float preExposure () const noexcept { return m_preExposure; }
			void setTemporalDiscontinuity (bool state) noexcept { m_temporalDiscontinuity = state; }
			/** @} */

			/** @brief The master switch: while off the renderer runs no chain and keeps no scene target. */
			void enable (bool state) noexcept { m_enabled = state; }

			[[nodiscard]] bool isEnabled () const noexcept { return m_enabled; }

			/** @brief The chain's needs as configured (the renderer also writes them before it rebuilds its scene target). */
			using Requirements = PostProcessRequirements;

			void setRequirements (const Requirements & requirements) noexcept { m_requirements = requirements; }

			[[nodiscard]] const Requirements & requirements () const noexcept { return m_requirements; }

			[[nodiscard]] const GrabPass * grabPass () const noexcept { return m_grabPass.get(); }

			/** @brief The census once made (at the start when the setting arms it, else on first need); null before and after. Any thread. */
			[[nodiscard]] OverflowCensus * overflowCensus () const noexcept { return m_publishedCensus.load(std::memory_order_acquire); }

			/**
			 * @brief The census, made now when it was not: its pipelines, per-frame slots and self-test image, armed when
			 * armed is true or the setting arms it. A census that cannot be made is never tried again.
			 * @return null when it cannot be made (its creation traced the reason). Any thread while the service runs (the
			 * rendering thread takes a census made during its frame from the next one).
			 */
			OverflowCensus * requireOverflowCensus (bool armed = false);

			/** @brief Whether the census's creation failed (it is never tried again). Any thread. */
			[[nodiscard]] bool overflowCensusFailed () const noexcept { return m_censusCreationFailed.load(std::memory_order_acquire); }

			/** @brief The view-reconstruction block of a frame slot; null when it has none. */
			[[nodiscard]] const Vulkan::UniformBufferObject * viewReconstructionBuffer (uint32_t frameSlot) const noexcept;

			/** @brief The seconds since the previous full run, clamped to [MinimumDeltaTime, MaximumDeltaTime]; the minimum for a first run. */
			[[nodiscard]]
			static float chainDeltaTime (std::optional< clock_t::time_point > previous, clock_t::time_point now) noexcept;

			/** @brief The std140 view-reconstruction block, 256 bytes, and whether the projection is sparse. */
			struct ViewReconstruction
			{
				std::array< float, 64 > block{};
				bool sparse{false};
			};

			/**
			 * @brief The block of a view: projection P, its inverse, the inverse of P × V without V's translation, the position
			 * (w = 0), then, only for a sparse projection, the depth coefficients, perspective scale and offset (else zeros).
			 */
			[[nodiscard]]
			static ViewReconstruction viewReconstruction (const Base::Math::Matrix< 4, float > & projection, const Base::Math::Matrix< 4, float > & view, const Base::Math::Vector< 3, float > & position) noexcept;

			/** @brief What a chain run offers its effects, for the skip test: the grabbed buffers, HDR, and what the scene offers. */
			struct ChainInputs
			{
				ChainPhase phase{ChainPhase::Full};
				bool hdr{false};
				bool depth{false};
				bool normals{false};
				bool materialProperties{false};
				bool albedo{false};
				bool velocity{false};
				/** @brief Ray tracing ready, a live main directional light, clouds: as the stack decides its occupants. */
				PostProcessStack::RunConditions scene{};
			};

			/** @brief Whether a chain entry runs in this run: enabled, of the phase, created, and every input it requires present. */
			[[nodiscard]]
			static bool canRun (const IndirectPostProcessEffect & effect, const ChainInputs & inputs) noexcept;

		private:

			/** @copydoc ServiceInterface::onInitialize */
			bool onInitialize () override;

			/** @copydoc ServiceInterface::onTerminate */
			bool onTerminate () override;

			/** @brief Makes the census when the setting arms it at launch (read once). */
			void createCensusIfArmedAtLaunch ();

			/** @brief Unpublishes and releases the census (its creation may be tried again). */
			void destroyCensus () noexcept;

			/** @brief The new grab pass for the target (the old one retired); false, with an Error. */
			bool replaceGrabPass (const RenderTarget::Abstract & renderTarget);

			/** @brief The new combine and denoise passes (the old ones retired); false, with an Error. */
			bool replaceSharedPasses (const RenderTarget::Abstract & renderTarget);

			/** @brief The direct program's sets, one per frame slot, over the grab pass (the old ones retired); false, with an Error. */
			bool replaceDescriptorSets ();

			/** @brief One 256-byte block per frame slot, kept while the count holds; false, with an Error. */
			bool prepareViewReconstructionBuffers ();

			/** @brief Hands an object to the renderer's deferred destruction. */
			template< typename object_t >
			void retire (std::unique_ptr< object_t > object);

			struct ChainRun;

			/** @brief The view-reconstruction block of the frame written, and the frame context's members that follow from it. */
			void writeViewReconstruction (IndirectPostProcessEffect::FrameContext & context) const;

			/** @brief Records a pending batch of overlays: their own passes, the shared denoise by target size, one combine. */
			void flushOverlays (ChainRun & run) const;

			/** @brief Writes the texture as binding 0 of the direct program's set of the frame slot; false without that set or on a failed write. */
			bool bindDirectInput (const Vulkan::TextureInterface & texture) const;

			PrimaryServices & m_primaryServices;
			Renderer & m_renderer;
			std::unique_ptr< GrabPass > m_grabPass;
			std::unique_ptr< CombinePass > m_combinePass;
			std::unique_ptr< DenoisePass > m_denoisePass;
			std::unique_ptr< OverflowCensus > m_overflowCensus;
			/* The census once created, for the readers of every thread; its creations serialise on the mutex. */
			std::atomic< OverflowCensus * > m_publishedCensus{nullptr};
			std::mutex m_censusCreation;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
			std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_viewReconstructionBuffers;
			std::shared_ptr< Geometry::IndexedVertexResource > m_screenQuad;
			std::optional< clock_t::time_point > m_lastChainTime;
			std::array< float, 4 > m_environmentStarMask{};
			float m_preExposure{1.0F};
			bool m_enabled{true};
			Requirements m_requirements;
			std::atomic_bool m_censusCreationFailed{false};
			bool m_censusSettingRead{false};
			bool m_temporalDiscontinuity{false};
	};
}
