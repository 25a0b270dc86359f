#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <volk.h>

#include "AtmosphereParameters.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "SkyAtmosphereShaders.hpp"
#include "SkyEnvironment.hpp"
#include "StorageTextures.hpp"

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandBuffer;
	class ComputePipeline;
	class DescriptorPool;
	class DescriptorSet;
	class DescriptorSetLayout;
	class PipelineLayout;
}

namespace Ovl::Graphics
{
	class Renderer;

	/** @brief What the renderer gives the sky for one frame. */
	struct SkyFrameInputs
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		struct Moon
		{
			Vector3 direction{0.0F, 1.0F, 0.0F};
			Vector3 pole{0.0F, 1.0F, 0.0F};
			Vector3 color{1.0F, 1.0F, 1.0F};
			/** @brief Degrees. */
			float angularDiameter{0.52F};
			/** @brief Lux at the observer. */
			float illuminance{0.0F};
			float earthshine{0.0F};
		};

		struct Planet
		{
			Vector3 direction{0.0F, 1.0F, 0.0F};
			Vector3 pole{0.0F, 1.0F, 0.0F};
			Vector3 meridian{1.0F, 0.0F, 0.0F};
			Vector3 color{1.0F, 1.0F, 1.0F};
			/** @brief From the planet toward its light source. */
			Vector3 lightDirection{0.0F, 1.0F, 0.0F};
			float illuminance{0.0F};
			/** @brief Degrees. */
			float angularDiameter{0.0F};
			/** @brief Radians. */
			float phaseAngle{0.0F};
			/** @brief The Lommel-Seeliger law when true, else Lambert's. */
			bool lommelSeeliger{true};
		};

		static constexpr uint32_t MaxMoons{4};
		static constexpr uint32_t MaxPlanets{8};

		/** @brief Toward the star, world frame; need not be unit. */
		Vector3 sunDirection{0.0F, 0.5F, 0.866F};
		/** @brief Lux × colour above the atmosphere. */
		Vector3 sunIlluminance{124000.0F, 124000.0F, 124000.0F};
		/** @brief Degrees. */
		float sunAngularDiameter{0.53F};
		/** @brief Metres above the ground. */
		float cameraAltitude{0.0F};
		/** @brief Inverse of (projection × camera rotation), the camera at the origin. */
		Base::Math::Matrix< 4, float > inverseRelativeViewProjection{};
		std::array< Moon, MaxMoons > moons{};
		/** @brief Values above 4 count as 4. */
		uint32_t moonCount{0};
		std::array< Planet, MaxPlanets > planets{};
		/** @brief Values above 8 count as 8. */
		uint32_t planetCount{0};
	};

	/**
	 * @brief A physically based sky for one planet atmosphere, computed on the GPU into lookup tables: transmittance and
	 * multiple scattering (baked once), the sky view and a per-frame texture of the star and the bodies (every frame), and
	 * camera-aligned aerial-perspective volumes (every frame).
	 * @note createOnHardware() may run on any thread (a loading thread) while the rendering thread polls isCreated() and
	 * records: the created flag is atomic, and the bake submits under the device's queue lock and waits on its own fence.
	 * setGroundAlbedo() may run on any thread; the change is applied by the next recordFrame(). Recording happens on the
	 * rendering thread only.
	 */
	class SkyAtmosphere final
	{
		public:

			static constexpr auto TracerTag{"SkyAtmosphere"};

			static constexpr VkExtent2D TransmittanceSize{256, 64};
			static constexpr uint32_t MultipleScatteringSize{32};
			static constexpr VkExtent2D SkyViewSize{192, 108};
			static constexpr uint32_t FrameTexels{56};
			static constexpr uint32_t AerialSize{32};
			/** @brief The first planet texel of the frame texture and the texels of one planet. */
			static constexpr uint32_t PlanetTexels{16};
			static constexpr uint32_t TexelsPerPlanet{5};

			/** @brief The bodies block as floats: a header vec4 then 52 texels. */
			using BodiesBlock = std::array< float, SkyAtmosphereShaders::BodiesBlockBytes / sizeof(float) >;

			/** @brief The sky-view push constants: (unit star direction, camera distance to the centre in km), (illuminance, cos of the star's angular radius). */
			struct SkyViewPush
			{
				std::array< float, 4 > sunDirectionHeight{};
				std::array< float, 4 > sunIlluminanceCos{};
			};

			/** @brief Filters the optimal-tiling features of RGBA32F before the table format is decided (a test hook; none by default). */
			using FormatFeatureFilter = std::function< VkFormatFeatureFlags (VkFormatFeatureFlags) >;

			/** @brief Stores the name and the parameters and declares the six tables; nothing on the device. */
			SkyAtmosphere (std::string name, const AtmosphereParameters & parameters);

			SkyAtmosphere (const SkyAtmosphere & copy) = delete;
			SkyAtmosphere (SkyAtmosphere && other) = delete;
			SkyAtmosphere & operator= (const SkyAtmosphere & copy) = delete;
			SkyAtmosphere & operator= (SkyAtmosphere && other) = delete;

			/** @brief Releases the environment, the pipelines, the sets, the pool, the layouts, the buffers and the tables, in that order. */
			~SkyAtmosphere ();

			/**
			 * @brief Creates every device object and bakes the two static tables, once; true at once when created. Any
			 * thread. @return false, with an Error, on any failure (the sky stays uncreated and may be created again).
			 */
			bool createOnHardware (Renderer & renderer);

			[[nodiscard]]
			bool isCreated () const noexcept { return m_created.load(std::memory_order_acquire); }

			/** @brief The ground albedo in force (or requested). Any thread. */
			[[nodiscard]]
			AtmosphereParameters::Vector3 groundAlbedo () const;

			/** @brief Requests a ground albedo, applied by the next recordFrame(). Any thread. @return false, with an Error, unless every channel is finite and in [0, 1]. */
			bool setGroundAlbedo (const AtmosphereParameters::Vector3 & albedo);

			/** @brief Records the sky view and the frame texture. Rendering thread. @return false, recording nothing, while uncreated. */
			bool recordFrame (const Vulkan::CommandBuffer & commandBuffer, const SkyFrameInputs & inputs);

			/** @brief Records the aerial-perspective volumes. Rendering thread. @return false, recording nothing, while uncreated. */
			bool recordAerialPerspective (const Vulkan::CommandBuffer & commandBuffer, const SkyFrameInputs & inputs, const SkyEnvironment::Grading & grading);

			/** @brief Records one stage of the sky's image-based lighting (rendering thread); nothing while uncreated. */
			void recordEnvironment (Renderer & renderer, const Vulkan::CommandBuffer & commandBuffer, const SkyFrameInputs & inputs, const SkyEnvironment::Grading & grading);

			/** @brief The owned sky environment. */
			[[nodiscard]]
			SkyEnvironment & environment () noexcept { return *m_environment; }

			/** @brief Sets the filter of the RGBA32F format features, before createOnHardware(). */
			void setFormatFeatureFilter (FormatFeatureFilter filter) noexcept { m_formatFeatureFilter = std::move(filter); }

			/** @brief The table format of a device whose RGBA32F optimal-tiling features are these: RGBA32F when they allow sampling, storage and linear filtering, else RGBA16F. */
			[[nodiscard]]
			static VkFormat tableFormatFor (VkFormatFeatureFlags rgba32fFeatures) noexcept;

			/** @brief The sky-view push constants of a frame: a zero star direction becomes the zenith, a non-finite one zero; the camera counts as at least 10 m up. */
			[[nodiscard]]
			static SkyViewPush skyViewPushOf (const AtmosphereParameters & parameters, const SkyFrameInputs & inputs) noexcept;

			/** @brief The bodies block of a frame: at most four moons and eight planets, with their radiance scales. */
			[[nodiscard]]
			static BodiesBlock packBodies (const SkyFrameInputs & inputs) noexcept;

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			[[nodiscard]]
			const AtmosphereParameters & parameters () const noexcept { return m_parameters; }

			/** @brief The table format in force (RGBA16F until decided). */
			[[nodiscard]]
			VkFormat tableFormat () const noexcept { return m_tableFormat; }

			[[nodiscard]]
			const Vulkan::Buffer * parametersBuffer () const noexcept { return m_parametersBuffer.get(); }

			[[nodiscard]]
			const StorageTexture2D & transmittanceTexture () const noexcept { return m_transmittance; }

			[[nodiscard]]
			const StorageTexture2D & multipleScatteringTexture () const noexcept { return m_multipleScattering; }

			[[nodiscard]]
			const StorageTexture2D & skyViewTexture () const noexcept { return m_skyView; }

			[[nodiscard]]
			const StorageTexture2D & frameTexture () const noexcept { return m_frame; }

			[[nodiscard]]
			const StorageTexture3D & aerialInscatterTexture () const noexcept { return m_aerialInscatter; }

			[[nodiscard]]
			const StorageTexture3D & aerialTransmittanceTexture () const noexcept { return m_aerialTransmittance; }

		private:

			using Pass = SkyAtmosphereShaders::Pass;

			static constexpr size_t PassCount{4};

			/** @brief RGBA32F or RGBA16F after the device (one warning for the fallback). */
			[[nodiscard]]
			VkFormat decideTableFormat (const Renderer & renderer) const;

			bool createPipelines (Renderer & renderer);

			bool writeDescriptorSets ();

			bool bake (Renderer & renderer);

			[[nodiscard]]
			std::array< float, 32 > packParameters () const;

			void recordGroundAlbedo (const Vulkan::CommandBuffer & commandBuffer);

			void recordStaticTablePass (const Vulkan::CommandBuffer & commandBuffer, Pass pass, const StorageTexture2D & table, VkPipelineStageFlags sourceStage) const;

			void releaseObjects () noexcept;

			std::string m_name;
			AtmosphereParameters m_parameters;
			StorageTexture2D m_transmittance;
			StorageTexture2D m_multipleScattering;
			StorageTexture2D m_skyView;
			StorageTexture2D m_frame;
			StorageTexture3D m_aerialInscatter;
			StorageTexture3D m_aerialTransmittance;
			std::unique_ptr< SkyEnvironment > m_environment;
			std::unique_ptr< Vulkan::Buffer > m_parametersBuffer;
			std::unique_ptr< Vulkan::Buffer > m_bodiesBuffer;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_setLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::shared_ptr< Vulkan::DescriptorPool > m_pool;
			std::array< std::unique_ptr< Vulkan::DescriptorSet >, PassCount > m_sets;
			std::array< std::unique_ptr< Vulkan::ComputePipeline >, PassCount > m_pipelines;
			FormatFeatureFilter m_formatFeatureFilter;
			VkFormat m_tableFormat{VK_FORMAT_R16G16B16A16_SFLOAT};
			std::mutex m_creationMutex;
			std::atomic< bool > m_created{false};
			mutable std::mutex m_parameterMutex;
			AtmosphereParameters::Vector3 m_groundAlbedo;
			bool m_albedoChanged{false};
	};
}
