#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "Base/Math/Space3D/Shapes.hpp"
#include "ProgramCacheKey.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Tessaline
{
	class Program;
}

namespace Ovl::Graphics
{
	struct RasterizationOptions;

	namespace Geometry
	{
		class Interface;
	}

	namespace Material
	{
		class Interface;
	}

	namespace RenderTarget
	{
		class Abstract;
	}
}

namespace Ovl::Graphics::Renderable
{
	class LevelsOfDetail;

	/**
	 * @brief The base of every drawable resource: a geometry per level of detail, a material per layer, the rasterization
	 * options of each layer and the culling volumes; and the programs generated for it, cached per render target so that
	 * every instance of the renderable shares them.
	 * @note Threads. The geometry, material and volume accessors are read without a lock by the rendering and generator
	 * threads once IsReadyForInstantiation is set; the renderable does not change them meanwhile. The program cache may be
	 * used from any thread: look-ups and queries take its shared lock, insertions and clears the exclusive one.
	 * A cache entry does not keep its target alive: the entries of a destroyed target are dropped by the next insertion
	 * (or pruneExpiredTargets()), and a new target never finds them, whatever address it was given.
	 */
	class Abstract : public Resources::ResourceTrait
	{
		public:

			/** @brief The renderable is loaded and may be instantiated (set at the end of a successful load). */
			static constexpr uint32_t IsReadyForInstantiation{0x1};
			/** @brief The renderable is a sprite facing the camera. */
			static constexpr uint32_t IsSprite{0x4};
			/** @brief The renderable is displaced by the vegetation wind (the engine never sets it; the host does). */
			static constexpr uint32_t HasWindAnimation{0x8};
			/** @brief The sprite turns about the vertical axis only. */
			static constexpr uint32_t IsUprightSprite{0x10};

			/** @brief windFlutterLayer() of a renderable of which no layer flutters. */
			static constexpr uint32_t NoWindFlutterLayer{0xFFFFFFFF};

			using Box = Base::Math::Space3D::AACuboid< float >;
			using Sphere = Base::Math::Space3D::Sphere< float >;
			using TargetPointer = std::shared_ptr< const RenderTarget::Abstract >;
			using ProgramPointer = std::shared_ptr< Tessaline::Program >;

			/** @brief The box of a renderable with nothing to bound (the invalid box). */
			static constexpr Box NullBoundingBox{Box::empty()};
			/** @brief The sphere of a renderable with nothing to bound (origin, radius 0). */
			static constexpr Sphere NullBoundingSphere{};

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			/** @brief Releases the program cache, then the resource. */
			~Abstract () override;

			/** @brief The number of sub-geometries, each drawn with one layer. */
			[[nodiscard]]
			virtual uint32_t subGeometryCount () const noexcept = 0;

			/** @brief The number of layers (one material each). */
			[[nodiscard]]
			virtual uint32_t layerCount () const noexcept = 0;

			/** @brief Whether the layer is drawn in the opaque passes. */
			[[nodiscard]]
			virtual bool isOpaque (uint32_t layerIndex) const noexcept = 0;

			/** @brief Whether the layer samples the frame drawn so far. */
			[[nodiscard]]
			virtual bool requiresGrabPass (uint32_t layerIndex) const noexcept = 0;

			/** @brief The geometry of a level of detail; null when there is none. */
			[[nodiscard]]
			virtual const Geometry::Interface * geometry (uint32_t levelOfDetail = 0) const noexcept = 0;

			/** @brief The number of levels of detail readers may use. */
			[[nodiscard]]
			virtual uint32_t levelOfDetailCount () const noexcept { return 1; }

			/** @brief The material of a layer; null when there is none. */
			[[nodiscard]]
			virtual const Material::Interface * material (uint32_t layerIndex) const noexcept = 0;

			/** @brief The rasterization options of a layer; null for the pipeline's defaults. */
			[[nodiscard]]
			virtual const RasterizationOptions * layerRasterizationOptions (uint32_t layerIndex) const noexcept = 0;

			[[nodiscard]]
			virtual const Box & boundingBox () const noexcept = 0;

			[[nodiscard]]
			virtual const Sphere & boundingSphere () const noexcept = 0;

			/** @brief Whether the renderable carries skeletal data with a skeleton (SkeletalDataTrait). */
			[[nodiscard]]
			virtual bool hasSkeletalData () const noexcept;

			/** @brief The uniform scale instances apply to their local transformation (not to sprites). */
			[[nodiscard]]
			float meshScale () const noexcept { return m_meshScale; }

			/** @brief Sets the uniform scale; before instances are created. */
			void setMeshScale (float scale) noexcept { m_meshScale = scale; }

			/** @brief The layer that flutters in the wind with HasWindAnimation; NoWindFlutterLayer for none. */
			[[nodiscard]]
			uint32_t windFlutterLayer () const noexcept { return m_windFlutterLayer; }

			/** @brief Sets (or clears) the wind animation and the fluttering layer; before instances are created. */
			void setWindAnimation (bool enabled, uint32_t flutterLayer = NoWindFlutterLayer) noexcept;

			/* Program cache. */

			/** @brief The program cached for the target and key, or null. Shared lock. */
			[[nodiscard]]
			ProgramPointer findCachedProgram (const TargetPointer & target, const ProgramCacheKey & key) const;

			/**
			 * @brief Stores a program under the target and key, replacing one already there. A render pass recreated for
			 * the target (a new handle for the same program and pass types) evicts the programs of the handle it replaces,
			 * and the entries of destroyed targets are dropped. A null target is refused (false). Exclusive lock.
			 */
			bool cacheProgram (const TargetPointer & target, const ProgramCacheKey & key, ProgramPointer program) const;

			/** @brief Erases the target's programs and moves the generation forward (also without an entry). */
			void clearProgramCache (const TargetPointer & target) const;

			/** @brief Erases every target's programs and moves the generation forward. */
			void clearAllProgramCaches () const;

			/** @brief Drops the entries of destroyed targets; the number dropped. Exclusive lock. */
			size_t pruneExpiredTargets () const;

			[[nodiscard]]
			bool hasAnyCachedPrograms (const TargetPointer & target) const;

			[[nodiscard]]
			bool hasAnyCachedProgramsForRenderPass (const TargetPointer & target, uint64_t renderPassHandle) const;

			/** @brief The number of programs cached for the target, 0 without an entry. */
			[[nodiscard]]
			size_t cachedProgramCount (const TargetPointer & target) const;

			/** @brief The number of targets holding an entry, destroyed ones not yet dropped included. */
			[[nodiscard]]
			size_t cachedTargetCount () const;

			/** @brief Incremented by every clear; instances prepare again when it moved since they prepared. Any thread. */
			[[nodiscard]]
			uint32_t programCacheGeneration () const noexcept { return m_programCacheGeneration.load(std::memory_order_acquire); }

		protected:

			Abstract (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept;

			/** @brief The opacity rule of a layer: opaque without material, not when it samples the grab pass or blends. */
			[[nodiscard]]
			static bool isMaterialOpaque (const Material::Interface * material) noexcept;

			/**
			 * @brief Declares a material the renderable draws with and puts it in the slot; a null material is refused with
			 * an error, and a refused dependency (a renderable past its load) changes nothing. Clears
			 * IsReadyForInstantiation when it attaches.
			 */
			bool attachMaterial (std::shared_ptr< Material::Interface > & slot, const std::shared_ptr< Material::Interface > & material);

			/**
			 * @brief Declares a geometry and appends it as the next level of detail; refused (false, error) past the
			 * levels' capacity, and a refused dependency changes nothing. Clears IsReadyForInstantiation when it attaches.
			 */
			bool attachLevel (LevelsOfDetail & levels, const std::shared_ptr< Geometry::Interface > & geometry);

			/** @brief Whether the path names a glTF asset (".gltf" or ".glb", compared as they stand). */
			[[nodiscard]]
			static bool isGLTFPath (const std::filesystem::path & filepath);

			/** @brief The grab-pass rule of a layer: the material's answer, false without material. */
			[[nodiscard]]
			static bool materialRequiresGrabPass (const Material::Interface * material) noexcept;

		private:

			using ProgramMap = std::unordered_map< ProgramCacheKey, ProgramPointer, ProgramCacheKey::Hasher >;
			/* Keyed by the target's ownership, not its address: a weak pointer keeps the control block, so a target made
			 * later at a recycled address is another key, and a destroyed target's entry can be recognised and dropped. */
			using TargetMap = std::map< std::weak_ptr< const RenderTarget::Abstract >, ProgramMap, std::owner_less<> >;

			size_t pruneExpiredTargetsUnlocked () const;

			mutable std::shared_mutex m_programCacheAccess;
			mutable TargetMap m_programCache;
			mutable std::atomic_uint32_t m_programCacheGeneration{0};
			float m_meshScale{1.0F};
			uint32_t m_windFlutterLayer{NoWindFlutterLayer};
	};
}
