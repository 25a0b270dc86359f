#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Graphics/BindlessTextureManager.hpp"

namespace Ovl::Vulkan
{
	class TextureInterface;
}

namespace Ovl::Scenes
{
	/**
	 * @brief A scene's register of the textures it places in the renderer's bindless texture table: for each kind of
	 * array (2D, cube, cube array, 3D) stable indices handed to the scene's textures, freed indices reused oldest first,
	 * and the scene's three image-based-lighting cubemaps. It only records: the bindless texture manager copies a
	 * snapshot into the descriptor table once per frame.
	 * @note Every operation takes the set's mutex: textures are registered from the main and logics threads while the
	 * rendering thread takes snapshots.
	 */
	class BindlessTextureSet final
	{
		public:

			/** @brief The index answered when a registration is refused (an empty texture or a full array). */
			static constexpr uint32_t NoIndex{std::numeric_limits< uint32_t >::max()};

			/** @brief One registered texture and its index in the array of its kind. */
			struct Entry
			{
				std::shared_ptr< Vulkan::TextureInterface > texture;
				uint32_t index{0};
			};

			/** @brief The array sizes (indices stay below them) and the first indices the scene may use. */
			struct Capacities
			{
				uint32_t texture2D{4096};
				uint32_t textureCube{256};
				uint32_t textureCubeArray{64};
				uint32_t texture3D{256};
				/** @brief The first index of the 2D and cube-array arrays. */
				uint32_t first2D{16};
				/** @brief The first index of the cube array (the ones before hold the per-frame IBL groups). */
				uint32_t firstCube{16};
			};

			/** @brief A copy of the registrations (each kind in registration order) and of the three cubemaps. */
			struct Snapshot
			{
				std::vector< Entry > textures2D;
				std::vector< Entry > texturesCube;
				std::vector< Entry > texturesCubeArray;
				std::vector< Entry > textures3D;
				std::shared_ptr< Vulkan::TextureInterface > environmentCubemap;
				std::shared_ptr< Vulkan::TextureInterface > irradianceCubemap;
				std::shared_ptr< Vulkan::TextureInterface > prefilteredCubemap;
			};

			BindlessTextureSet () = default;

			BindlessTextureSet (const BindlessTextureSet & copy) = delete;
			BindlessTextureSet (BindlessTextureSet && other) = delete;
			BindlessTextureSet & operator= (const BindlessTextureSet & copy) = delete;
			BindlessTextureSet & operator= (BindlessTextureSet && other) = delete;

			~BindlessTextureSet () = default;

			/**
			 * @brief The capacities of a scene's set over the renderer's table: its 2D, cube, cube-array and 3D array
			 * sizes, its first dynamic slot for the 2D and cube-array arrays, and for the cube array the larger of that
			 * slot and the 15 slots of the per-frame IBL groups.
			 */
			[[nodiscard]]
			static Capacities capacitiesOf (const Graphics::BindlessTextureManager::Capacities & table) noexcept;

			/**
			 * @brief Stores the array sizes and first indices and restarts the never-used counters (the 3D one stays).
			 * The scene calls it once, before any registration: entries and freed indices are not touched.
			 */
			void setCapacities (const Capacities & capacities);

			/**
			 * @brief The index of the texture in its array: the one it already has, else the oldest freed index, else the
			 * next never-used one while below the capacity. @return NoIndex for an empty pointer or a full array.
			 */
			uint32_t registerTexture2D (const std::shared_ptr< Vulkan::TextureInterface > & texture);
			uint32_t registerTextureCube (const std::shared_ptr< Vulkan::TextureInterface > & texture);
			uint32_t registerTextureCubeArray (const std::shared_ptr< Vulkan::TextureInterface > & texture);
			uint32_t registerTexture3D (const std::shared_ptr< Vulkan::TextureInterface > & texture);

			/** @brief Frees the texture's index (reused later, oldest first); nothing for a texture not registered. */
			void unregisterTexture2D (const Vulkan::TextureInterface * texture);
			void unregisterTextureCube (const Vulkan::TextureInterface * texture);
			void unregisterTextureCubeArray (const Vulkan::TextureInterface * texture);
			void unregisterTexture3D (const Vulkan::TextureInterface * texture);

			/** @brief Replace a cubemap (an empty pointer clears it). */
			void setEnvironmentCubemap (std::shared_ptr< Vulkan::TextureInterface > cubemap);
			void setIrradianceCubemap (std::shared_ptr< Vulkan::TextureInterface > cubemap);
			void setPrefilteredCubemap (std::shared_ptr< Vulkan::TextureInterface > cubemap);

			[[nodiscard]]
			std::shared_ptr< Vulkan::TextureInterface > environmentCubemap () const;

			/**
			 * @brief Adopts a sky's cubemaps only when the environment cubemap is still the placeholder the caller read (or
			 * already this environment): environment and prefiltered replaced, irradiance only when one is set.
			 * @return Whether they were adopted.
			 */
			bool adoptSkyEnvironment (const std::shared_ptr< Vulkan::TextureInterface > & placeholder, const std::shared_ptr< Vulkan::TextureInterface > & environment, const std::shared_ptr< Vulkan::TextureInterface > & irradiance, const std::shared_ptr< Vulkan::TextureInterface > & prefiltered);

			[[nodiscard]]
			Snapshot snapshot () const;

			/** @brief Forgets every registration and the environment cubemap; the irradiance and prefiltered cubemaps stay. */
			void clear ();

		private:

			/** @brief The registrations of one kind of array. */
			struct Bucket
			{
				std::vector< Entry > entries;
				std::unordered_map< const Vulkan::TextureInterface *, uint32_t > indices;
				std::deque< uint32_t > freeIndices;
				uint32_t next{0};
				uint32_t capacity{0};

				uint32_t add (const std::shared_ptr< Vulkan::TextureInterface > & texture);

				void remove (const Vulkan::TextureInterface * texture);

				void reset (uint32_t first);
			};

			uint32_t registerIn (Bucket & bucket, const std::shared_ptr< Vulkan::TextureInterface > & texture);

			void unregisterFrom (Bucket & bucket, const Vulkan::TextureInterface * texture);

			mutable std::mutex m_mutex;
			Bucket m_bucket2D{{}, {}, {}, 16, 4096};
			Bucket m_bucketCube{{}, {}, {}, 16, 256};
			Bucket m_bucketCubeArray{{}, {}, {}, 16, 64};
			Bucket m_bucket3D{{}, {}, {}, 0, 256};
			uint32_t m_first2D{16};
			uint32_t m_firstCube{16};
			std::shared_ptr< Vulkan::TextureInterface > m_environmentCubemap;
			std::shared_ptr< Vulkan::TextureInterface > m_irradianceCubemap;
			std::shared_ptr< Vulkan::TextureInterface > m_prefilteredCubemap;
	};
}
