#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <volk.h>

#include "Base/Math/Matrix.hpp"
#include "Graphics/Effects/RetriedFailureTrace.hpp"
#include "Graphics/Effects/SpritePass.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/StarCatalogueResource.hpp"

namespace Ovl::Vulkan
{
	class Buffer;
}

namespace Ovl::Graphics::Effects::Atmosphere
{
	/**
	 * @brief The night sky's stars and up to eight planets of the physical sky, drawn as physically scaled Gaussian
	 * footprints into a target of their own: each footprint's integral over the pixels it covers is the star's
	 * illuminance through the atmosphere, in chain units. The combine pass adds the target on sky pixels only, through
	 * the clouds' view transmittance when the clouds provide it. Stars below the horizon or inside the sun's or a moon's
	 * disc are not drawn.
	 * @note Rendering thread only. The stack files it when the physical sky draws a star catalogue. Failures are traced
	 * as errors under "StarFieldEffect"; create() answers false.
	 */
	class StarField final : public IndirectPostProcessEffect
	{
		public:

			/** @brief The trace tag, also the effect's label and the name of its descriptor-set layout. */
			static constexpr auto TracerTag{"StarFieldEffect"};

			/** @brief The planet records at the start of every star buffer. */
			static constexpr uint32_t PlanetSlots{8};

			/** @brief The least footprint sigma, in pixels. */
			static constexpr float MinimumSigma{0.7F};

			/** @brief The footprint's half-size, in sigmas. */
			static constexpr float FootprintSigmas{3.5F};

			/** @brief A magnitude-0 star's illuminance at the top of the atmosphere, in lux. */
			static constexpr float ZeroMagnitudeIlluminance{2.69e-6F};

			/** @brief One star or planet on the GPU ("StarData", 32 bytes). */
			struct GPUStar
			{
				/** @brief xyz the unit equatorial direction; w the angular radius in radians (0 for a star). */
				std::array< float, 4 > direction{};
				/** @brief rgb lux at the top of the atmosphere; a 0. */
				std::array< float, 4 > illuminance{};
			};

			static_assert(sizeof(GPUStar) == 32, "A star record is 32 bytes.");

			/** @brief What the star pass pushes (128 bytes). */
			struct PushConstants
			{
				Base::Math::Matrix< 4, float > viewProjection;
				/** @brief The equatorial X axis in world space; w the least sigma. */
				std::array< float, 4 > axisX{};
				/** @brief The equatorial Y axis; w the footprint's half-size in sigmas. */
				std::array< float, 4 > axisY{};
				/** @brief The equatorial Z axis (the celestial pole); w the pre-exposure. */
				std::array< float, 4 > axisZ{};
				/** @brief Target width and height, tangents of half the horizontal and vertical fields. */
				std::array< float, 4 > viewport{};
			};

			static_assert(sizeof(PushConstants) == 128, "The star pass pushes 128 bytes.");

			/**
			 * @brief A catalogue star as the GPU takes it: its colour from the B−V index (black-body temperature, Planckian
			 * chromaticity, linear sRGB normalised to its largest channel), scaled so that its luminance is
			 * 10^(−0.4 m) × 2.69e-6 lux. Pure.
			 */
			[[nodiscard]]
			static GPUStar starRecord (const StarCatalogueResource::Star & star) noexcept;

			/** @brief The bytes of the star buffer of that many stars: the planet block, then 32 a star. */
			[[nodiscard]]
			static uint64_t bufferBytes (uint64_t starCount) noexcept { return PlanetSlots * sizeof(GPUStar) + starCount * sizeof(GPUStar); }

			/** @brief Whether a buffer of that many stars can be bound whole under that device limit (maxStorageBufferRange). */
			[[nodiscard]]
			static bool fitsStorageRange (uint64_t starCount, uint64_t maxStorageBufferRange) noexcept { return bufferBytes(starCount) <= maxStorageBufferRange; }

			/**
			 * @brief The push constants of a frame: the unjittered projection × the rotation-only view, the star field's
			 * equatorial axes with the least sigma, the half-size and the pre-exposure (the context's effective one), and
			 * the target size with the tangents of half its fields. Pure.
			 */
			[[nodiscard]]
			static PushConstants pushConstantsOf (const Base::Math::Matrix< 4, float > & projection, const Base::Math::Matrix< 4, float > & rotation,
				const SkyStarField & starField, uint32_t width, uint32_t height, float preExposure) noexcept;

			/** @brief Creates nothing. */
			explicit StarField (Renderer & renderer) noexcept;

			/** @brief Releases what is held, as destroy(). */
			~StarField () override;

			StarField (const StarField & copy) = delete;
			StarField (StarField && other) = delete;
			StarField & operator= (const StarField & copy) = delete;
			StarField & operator= (StarField && other) = delete;

			[[nodiscard]]
			const char * label () const noexcept override { return TracerTag; }

			/** @brief Stars show on sky pixels only. */
			[[nodiscard]]
			bool requiresDepth () const noexcept override { return true; }

			[[nodiscard]]
			bool requiresHDR () const noexcept override { return true; }

			/**
			 * @brief Makes the star target, the set layout, the pipeline layout, the shaders, the pipeline and the per-frame
			 * sets; uploads no star. @return false, with an Error where the step traces one.
			 */
			bool create (uint32_t width, uint32_t height) override;

			/** @brief Releases the sets, the pipeline and its layouts, the star buffers (at once), forgets the catalogue and clears the target. */
			void destroy () noexcept override;

			[[nodiscard]]
			EffectSlot slot () const noexcept override { return EffectSlot::Stars; }

			[[nodiscard]]
			bool producesOverlay () const noexcept override { return true; }

			/**
			 * @brief Uploads the frame's catalogue when it is new, writes the planets and draws the stars into the target;
			 * without usable inputs the target is only cleared. A frame that cannot bind its inputs traces the Error once,
			 * until a frame draws again.
			 */
			void recordOverlayPasses (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context) override;

			/** @brief "stars": the star target added on sky pixels, through the clouds' transmittance when set. */
			[[nodiscard]]
			CombineContribution combineContribution (const FrameContext & context) const override;

			[[nodiscard]]
			bool consumesCloudTransmittance () const noexcept override { return true; }

			void setCloudTransmittanceSource (const Vulkan::TextureInterface * texture) noexcept override { m_cloudTransmittance = texture; }

			/**
			 * @brief Converts the catalogue and uploads it into one new buffer per frame in flight, the previous buffers
			 * going to the deferred destructor. False at once for an empty catalogue; false, with the upload Error and the
			 * previous buffers kept, when a buffer cannot be made or written or the buffer would exceed the device's
			 * storage-buffer range. Rendering thread.
			 */
			bool uploadCatalogue (const std::shared_ptr< const StarCatalogueResource > & catalogue);

			/** @brief Writes the 256-byte planet block of the star field at the buffer's start; false when the write fails. */
			static bool writePlanets (const Vulkan::Buffer & buffer, const SkyStarField & starField);

			/**
			 * @brief The star-buffer records a frame of those push constants draws, in buffer order, into list (emptied
			 * first): every planet slot, then each catalogue star whose footprint may reach the target. It keeps every star
			 * the vertex stage would keep (a margin covers the rounding); the stage still culls the rest. Pure.
			 */
			static void gatherDrawnRecords (const PushConstants & pushConstants, const std::vector< StarCatalogueResource::Star > & stars, std::vector< uint32_t > & list);

			/** @brief Clears the target and, with a set and records, draws that many of the frame's listed records as quads. */
			void recordStarPass (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::DescriptorSet * set, const PushConstants & pushConstants, uint32_t recordCount) const;

			/** @brief The stars drawn (a read-back may copy it). */
			[[nodiscard]]
			const IntermediateRenderTarget & target () const noexcept { return m_pass.target(); }

			/** @brief The catalogue stars in the buffers (0 before an upload). */
			[[nodiscard]]
			uint64_t starCount () const noexcept { return m_starCount; }

		private:

			const Vulkan::TextureInterface * m_cloudTransmittance{nullptr};
			std::weak_ptr< const StarCatalogueResource > m_catalogue;
			SpritePass m_pass;
			std::vector< std::unique_ptr< Vulkan::Buffer > > m_buffers;
			/* Per frame in flight, the records drawn (gatherDrawnRecords()), and the list being filled. */
			std::vector< std::unique_ptr< Vulkan::Buffer > > m_listBuffers;
			std::vector< uint32_t > m_drawnRecords;
			uint64_t m_starCount{0};
			/* The upload and the binding Errors are traced once, until a frame draws again. */
			RetriedFailureTrace m_uploadFailure;
			RetriedFailureTrace m_bindFailure;
	};
}
