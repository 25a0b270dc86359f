#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <volk.h>

#include "ServiceInterface.hpp"

namespace Ovl::Vulkan
{
	class DescriptorPool;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Device;
	class ImageView;
	class TextureInterface;
}

namespace Ovl::Scenes
{
	class BindlessTextureSet;
}

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief The renderer's bindless texture table: one descriptor set of five partially bound, update-after-bind arrays
	 * of combined image samplers (1D, 2D, 3D, cube, cube array) that shaders index. It holds no texture: it writes
	 * descriptors pointing at textures owned elsewhere. The arrays are sized from the device's update-after-bind limits,
	 * reduced on small devices.
	 * @note Needs the descriptor-indexing features: the renderer leaves it down (traced once) on a device without them.
	 * Every write, from any thread, runs under the manager's lock (the set's updates must be externally synchronised).
	 */
	class BindlessTextureManager final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the trace tag. */
			static constexpr auto ClassId{"BindlessTextureManagerService"};
			static constexpr auto TracerTag{ClassId};

			/** @brief The descriptor-set layout's name. */
			static constexpr auto LayoutName{"BindlessTexturesLayout"};

			/* Bindings of the five arrays. */
			static constexpr uint32_t Texture1DBinding{0};
			static constexpr uint32_t Texture2DBinding{1};
			static constexpr uint32_t Texture3DBinding{2};
			static constexpr uint32_t TextureCubeBinding{3};
			static constexpr uint32_t TextureCubeArrayBinding{4};

			/* Fixed slots. */
			static constexpr uint32_t BRDFLUTSlot{3};
			static constexpr uint32_t GrabPassColorSlot{4};
			static constexpr uint32_t GrabPassDepthSlot{5};
			static constexpr uint32_t IBLCubemapSlotCount{15};

			/** @brief The descriptors kept aside for the engine's other descriptor sets. */
			static constexpr uint32_t ReservedDescriptors{32};

			/** @brief The descriptors of the minimal table (4 + 14 + 4 + 23 + 14). */
			static constexpr uint32_t MinimalTableDescriptors{59};

			/** @brief The descriptors of the full table (256 + 4096 + 256 + 256 + 64). */
			static constexpr uint32_t FullTableDescriptors{4928};

			/** @brief The first 2D and cube-array slot a scene may hand out, unless the minimal profile lowers it. */
			static constexpr uint32_t DefaultFirstDynamicSlot{16};

			/** @brief The capacity of each array and the first dynamic slot. */
			struct Capacities
			{
				uint32_t texture1D{256};
				uint32_t texture2D{4096};
				uint32_t texture3D{256};
				uint32_t cube{256};
				uint32_t cubeArray{64};
				uint32_t firstDynamicSlot{DefaultFirstDynamicSlot};

				[[nodiscard]]
				uint32_t total () const noexcept { return texture1D + texture2D + texture3D + cube + cubeArray; }

				[[nodiscard]]
				bool operator== (const Capacities & other) const noexcept = default;
			};

			/** @brief The update-after-bind limits the table must fit in, in the order they are compared. */
			struct UpdateAfterBindLimits
			{
				uint32_t perStageSamplers{0};
				uint32_t setSamplers{0};
				uint32_t perStageSampledImages{0};
				uint32_t setSampledImages{0};
				uint32_t perStageResources{0};
			};

			/** @param renderer The owner; it must outlive the manager. Creates nothing. */
			explicit BindlessTextureManager (Renderer & renderer) noexcept;

			~BindlessTextureManager () override;

			BindlessTextureManager (const BindlessTextureManager & copy) = delete;
			BindlessTextureManager (BindlessTextureManager && other) = delete;
			BindlessTextureManager & operator= (const BindlessTextureManager & copy) = delete;
			BindlessTextureManager & operator= (BindlessTextureManager && other) = delete;

			/** @brief Sets the device; the owner calls it before initialize(). */
			void setDevice (std::shared_ptr< Vulkan::Device > device) noexcept { m_device = std::move(device); }

			/* Single writes: true when the descriptor was written; false, with an Error, for a slot past the capacity, a set not created or a texture not created. */

			bool updateTexture1D (uint32_t slot, const Vulkan::TextureInterface & texture) const;

			bool updateTexture2D (uint32_t slot, const Vulkan::TextureInterface & texture) const;

			bool updateTexture3D (uint32_t slot, const Vulkan::TextureInterface & texture) const;

			bool updateTextureCube (uint32_t slot, const Vulkan::TextureInterface & texture) const;

			bool updateTextureCubeArray (uint32_t slot, const Vulkan::TextureInterface & texture) const;

			/** @brief Writes a ready-made sampler, view and layout into one 2D slot (images that are not textures). */
			bool updateTexture2DFromDescriptorInfo (uint32_t slot, const VkDescriptorImageInfo & imageInfo) const;

			/**
			 * @brief The view an animated 2D texture shows at a scene time: nothing when the texture is not an animated 2D
			 * texture or has fewer than two frames (it is bound as a still image); a null view when the frame's index lies
			 * past its per-frame views; else that frame's view. Any thread.
			 */
			[[nodiscard]]
			static std::optional< std::shared_ptr< Vulkan::ImageView > > animatedFrameView (const Vulkan::TextureInterface & texture, uint32_t sceneTimeMilliseconds);

			/** @brief The most frames in flight, each with its group of three IBL cubemaps in cube slots 3 x frame to 3 x frame + 2. */
			static constexpr uint32_t MaxIBLGroups{5};

			/**
			 * @brief The textures that stand in for missing ones: the default cubemap (IBL groups, cleared cube slots) and the
			 * 2D placeholder (cleared 2D slots). The renderer gives them once its default resources exist; empty pointers
			 * leave the slots as they are. Any thread.
			 */
			void setFallbackTextures (std::shared_ptr< Vulkan::TextureInterface > defaultCubemap, std::shared_ptr< Vulkan::TextureInterface > placeholder2D);

			/**
			 * @brief Copies a scene's registry into the table for one frame in flight: its IBL group (cube slots 3 x frame
			 * onwards), then every created 2D, cube, cube-array and 3D texture at its slot. Nothing without a created set;
			 * an Error for a frame index of MaxIBLGroups or more. Rendering thread, once per frame before recording.
			 */
			void syncTextureSet (uint32_t frameIndex, const Scenes::BindlessTextureSet & textureSet, uint32_t sceneTimeMilliseconds);

			/**
			 * @brief Points the 2D and cube slots a scene used, and the 15 IBL cube slots, back at the fallback textures
			 * (only when the scene registered 2D or cube textures; 3D and cube-array slots stay). When a scene stops being the
			 * active one.
			 */
			void clearTextureSet (const Scenes::BindlessTextureSet & textureSet);

			/** @brief The set; null before a successful initialisation. */
			[[nodiscard]]
			Vulkan::DescriptorSet * descriptorSet () const noexcept { return m_descriptorSet.get(); }

			/** @brief The layout (for pipeline layouts and shader generators); null before a successful initialisation. */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::DescriptorSetLayout > & descriptorSetLayout () const noexcept { return m_descriptorSetLayout; }

			/** @brief The capacities as last computed. */
			[[nodiscard]]
			const Capacities & capacities () const noexcept { return m_capacities; }

			/** @brief The smallest limit and the name of the first limit reaching it. */
			[[nodiscard]]
			static std::pair< uint32_t, const char * > computeBudget (const UpdateAfterBindLimits & limits) noexcept;

			/**
			 * @brief Sizes the table for a budget: full from 4960, reduced from 280, minimal from 91 (first dynamic slot 6);
			 * below, the capacities stay and the result is false. Traces the reduced profiles as warnings, the refusal as an error.
			 */
			static bool applyBudget (uint32_t budget, const char * limitName, Capacities & capacities);

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			/** @brief Sizes the table from the device's limits, retrying within maxPerSetDescriptors when the layout is refused. */
			bool computeCapacities ();

			/** @brief Asks the device whether the layout of the current capacities is supported. */
			[[nodiscard]]
			bool isLayoutSupported () const;

			bool createDescriptorSetLayout ();

			bool createDescriptorPool ();

			bool createDescriptorSet ();

			/** @brief Writes one texture at (binding, slot); the caller holds the lock and checked the slot. */
			bool writeTextureToDescriptorSet (uint32_t binding, uint32_t slot, const Vulkan::TextureInterface & texture) const;

			/** @brief Writes one image info at (binding, slot); the caller holds the lock and checked the slot. */
			bool writeRawToDescriptorSet (uint32_t binding, uint32_t slot, const VkDescriptorImageInfo & imageInfo) const;

			/**
			 * @brief Writes a frame's IBL group: environment, irradiance and prefiltered at 3 x frame, + 1, + 2, each replaced
			 * by the default cubemap when absent or not created; without a default cubemap only the created ones. Lock held.
			 */
			void writeIBLGroup (uint32_t frameIndex, const std::array< std::shared_ptr< Vulkan::TextureInterface >, 3 > & cubemaps) const;

			/**
			 * @brief Writes the frame of an animated 2D texture for the scene time (its per-frame view with the texture's
			 * sampler); false (the caller writes it as a still image) for a texture of one frame or one that is not an
			 * animated 2D texture. A frame without a view leaves the slot as it was. Lock held.
			 */
			bool writeAnimatedTexture2D (uint32_t slot, const Vulkan::TextureInterface & texture, uint32_t sceneTimeMilliseconds) const;

			/** @brief Checks the slot against the capacity, then writes under the lock. */
			bool update (uint32_t binding, uint32_t capacity, const char * label, uint32_t slot, const Vulkan::TextureInterface & texture) const;

			Renderer & m_renderer;
			Capacities m_capacities;
			std::shared_ptr< Vulkan::Device > m_device;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_descriptorSetLayout;
			std::shared_ptr< Vulkan::DescriptorPool > m_descriptorPool;
			std::unique_ptr< Vulkan::DescriptorSet > m_descriptorSet;
			mutable std::mutex m_lock;
			std::shared_ptr< Vulkan::TextureInterface > m_defaultCubemap;
			std::shared_ptr< Vulkan::TextureInterface > m_placeholder2D;
	};
}
