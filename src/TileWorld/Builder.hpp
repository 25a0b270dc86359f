#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/VertexFactory/Shape.hpp"
#include "Base/VertexFactory/ShapeAssembler.hpp"
#include "Base/VertexFactory/ShapeBuilder.hpp"
#include "Layout.hpp"
#include "Relief.hpp"

namespace Ovl::Graphics::Material
{
	class Interface;
}

namespace Ovl::Scenes
{
	class Toolkit;
}

namespace Ovl::TileWorld
{
	/** @brief The mesh type of the tile world: floats with 32-bit indices. */
	using Shape = Base::VertexFactory::Shape< float, uint32_t >;

	/** @brief The cell across one of a tile's own sides: its tile (null outside the grid or without one) and rotation (0 when none). */
	struct Neighbour
	{
		const TileInterface * tile{nullptr};
		Rotation rotation{0};
	};

	/** @brief Where a tile stands when it builds: read-only argument of TileInterface::build. */
	struct TileContext
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		/* The relief at the tile's own corners NW, NE, SE, SW (own corner k is the world corner (k + rotation) mod 4), absolute world Y. */
		std::array< float, 4 > heights{};
		/* The world centre of the cell, Y = 0. */
		Vector3 centre;
		/* The layout's tile side, metres. */
		float tileSize{Layout::DefaultTileSize};
		uint32_t x{0};
		uint32_t y{0};
		/* The cell hash of (x, y) under the builder's seed, the scatter's hash. */
		uint32_t seed{0};
		Rotation rotation{0};
		/* Indexed by the tile's own side (North, East, South, West of the tile itself). */
		std::array< Neighbour, 4 > neighbours{};
	};

	/**
	 * @brief Where a tile writes its geometry: one shape per declared surface slot. A tile adds the triangles of a slot
	 * in its own frame: X and Z relative to the cell centre (−tileSize/2 to tileSize/2, own east +X, own south +Z), Y
	 * absolute.
	 */
	class SurfaceSink
	{
		public:

			SurfaceSink (const SurfaceSink & copy) = delete;
			SurfaceSink (SurfaceSink && other) = delete;
			SurfaceSink & operator= (const SurfaceSink & copy) = delete;
			SurfaceSink & operator= (SurfaceSink && other) = delete;

			virtual ~SurfaceSink () = default;

			/** @brief The shape of a slot, or null when the slot is not declared. */
			[[nodiscard]]
			virtual Shape * surface (uint32_t slot) noexcept = 0;

		protected:

			SurfaceSink () noexcept = default;
	};

	/** @brief The builder's sink: one empty shape per declared slot. */
	class SlotShapes final : public SurfaceSink
	{
		public:

			explicit SlotShapes (size_t slotCount) : m_shapes(slotCount) { }

			[[nodiscard]]
			Shape *
			surface (uint32_t slot) noexcept override
			{
				return slot < m_shapes.size() ? &m_shapes[slot] : nullptr;
			}

			/** @brief The shapes, one per slot. */
			[[nodiscard]] const std::vector< Shape > & shapes () const noexcept { return m_shapes; }

			/** @brief Empties every shape as a new one is (their storage kept), for the next tile. */
			void
			clear () noexcept
			{
				for ( auto & shape : m_shapes )
				{
					shape.clear();
				}
			}

		private:

			std::vector< Shape > m_shapes;
	};

	/**
	 * @brief A surface the region meshes are drawn with.
	 * @note Defaults: no name, no material (refused until one is given), contact values of 0.5, not colliding.
	 */
	struct SurfaceSlot
	{
		/* Becomes part of the entity names. */
		std::string name;
		/* Must not be empty. */
		std::shared_ptr< Graphics::Material::Interface > material;
		/* The contact values of the slot's entities; finite. */
		float bounciness{0.5F};
		float stickiness{0.5F};
		/* The slot's entities get a triangle-mesh collision model. */
		bool collides{false};
	};

	/**
	 * @brief The base the world stands on.
	 * @note Defaults: slot 0, 1 m below the lowest corner, no rim, a rim width of 0.5 m, not built.
	 */
	struct PlinthParameters
	{
		/* The declared slot that receives the plinth. */
		uint32_t slot{0};
		/* Metres the base lies below the relief's lowest corner; at least 0. */
		float depth{1.0F};
		/* Metres the rim rises above the relief along the outer border; at least 0 (0: no rim). */
		float rimHeight{0.0F};
		/* Metres the rim reaches inwards; above 0. */
		float rimWidth{0.5F};
		bool enabled{false};
	};

	/** @brief The triangles of one surface slot in one region. */
	struct RegionMesh
	{
		using Vector3 = Base::Math::Vector< 3, float >;

		/* Positions relative to the origin. */
		Shape shape;
		/* The world point the shape is relative to. */
		Vector3 origin;
		uint32_t region{0};
		uint32_t slot{0};
	};

	/**
	 * @brief Turns a validated layout and its relief into region meshes: the grid is cut into regions of 8 × 8 cells
	 * (row by row), each tile builds in its own frame through a context and a sink, and its geometry is turned and
	 * moved into its region's shape of each slot; a plinth and zone overlays are added on request. Refusals are traced
	 * as errors under "TileWorld::Builder" and leave the builder unchanged; nothing throws.
	 * @note A new builder has no slot, no overlay, the default plinth (not built) and seed 0. The build operations are
	 * const and change neither the layout nor the relief; no lock: the host serialises its calls, the tiles are called
	 * on its thread.
	 */
	class Builder final
	{
		public:

			static constexpr auto TracerTag{"TileWorld::Builder"};
			static constexpr size_t MaximumSlots{64};
			static constexpr size_t MaximumZoneOverlays{64};
			/* Cells per side of a region. */
			static constexpr uint32_t RegionSide{8};
			/* Metres an overlay floats above the terrain. */
			static constexpr float OverlayLift{0.03F};
			/* Metres the rim's inner face reaches below the relief. */
			static constexpr float RimFooting{0.2F};

			using Vector3 = Base::Math::Vector< 3, float >;
			using Matrix4 = Base::Math::Matrix< 4, float >;
			using ShapeBuilder = Base::VertexFactory::ShapeBuilder< float, uint32_t >;

			/** @brief The cells x0 ≤ x < x1, y0 ≤ y < y1. */
			struct CellRange
			{
				uint32_t x0{0};
				uint32_t y0{0};
				uint32_t x1{0};
				uint32_t y1{0};
			};

			/**
			 * @brief Declares a surface slot.
			 * @return std::optional< uint32_t > Its index; empty when 64 slots exist, the material is empty or a contact
			 * value is not finite (traced).
			 */
			[[nodiscard]]
			std::optional< uint32_t > declareSurface (SurfaceSlot slot) noexcept;

			/**
			 * @brief Replaces the plinth parameters, the enabled flag included.
			 * @return bool False for an undeclared slot, a size that is not finite, a negative depth or rim height, or a
			 * rim width of 0 or less (traced).
			 */
			bool setPlinth (const PlinthParameters & parameters) noexcept;

			/**
			 * @brief Draws the zones of a kind into a slot; a kind given twice keeps both entries, the first is used.
			 * @return bool False for an undeclared slot, or when 64 overlays exist (traced).
			 */
			bool setZoneOverlay (uint32_t kind, uint32_t slot) noexcept;

			/** @brief Sets the seed mixed into the seed every tile receives. */
			void setSeed (uint32_t seed) noexcept { m_seed = seed; }

			/** @brief The seed mixed into the seed every tile receives. */
			[[nodiscard]] uint32_t seed () const noexcept { return m_seed; }
			/** @brief The declared slots, in index order. */
			[[nodiscard]] const std::vector< SurfaceSlot > & slots () const noexcept { return m_slots; }
			/** @brief The (kind, slot) overlay pairs, in the order given. */
			[[nodiscard]] const std::vector< std::pair< uint32_t, uint32_t > > & zoneOverlays () const noexcept { return m_zoneOverlays; }
			/** @brief The plinth parameters. */
			[[nodiscard]] const PlinthParameters & plinth () const noexcept { return m_plinth; }

			/** @brief ⌈width/8⌉·⌈depth/8⌉ regions. */
			[[nodiscard]]
			static uint32_t regionCount (const Layout & layout) noexcept;

			/** @brief The cells of a region (no range check: a region past the count gives an empty or clipped range). */
			[[nodiscard]]
			static CellRange regionRange (const Layout & layout, uint32_t region) noexcept;

			/**
			 * @brief Every region's meshes: regions in index order, slots in index order within a region.
			 * @return std::optional< std::vector< RegionMesh > > Empty when a region fails (nothing of the others is kept);
			 * an empty vector for a layout without cells.
			 */
			[[nodiscard]]
			std::optional< std::vector< RegionMesh > > buildGeometry (const Layout & layout, const Relief & relief) const noexcept;

			/**
			 * @brief The meshes of one region, one per slot that received triangles, relative to the mean of its first
			 * and last cell centres; the plinth added when enabled.
			 * @return std::optional< std::vector< RegionMesh > > Empty when the relief is not sized for the layout, the
			 * region does not exist, the plinth's rim (with a height) is wider than a tile, its tiles failed or its
			 * geometry is not finite (traced).
			 */
			[[nodiscard]]
			std::optional< std::vector< RegionMesh > > buildRegion (const Layout & layout, const Relief & relief, uint32_t region) const noexcept;

			/**
			 * @brief Has every tile of the range build (rows outer) and merges its geometry, turned and moved relative to
			 * the origin, into the shapes of the slots (one per declared slot).
			 * @return bool False at the first cell without a tile, refusing tile or failing merge (traced).
			 */
			[[nodiscard]]
			bool buildTiles (const Layout & layout, const Relief & relief, const CellRange & range, const Vector3 & origin, std::vector< Shape > & shapes) const noexcept;

			/**
			 * @brief Adds to the sink the overlays of the tile's zones whose kind has an overlay slot, in the tile's own
			 * frame, 0.03 m above the bilinear blend of the context's corner heights. An invalid arc is traced and skipped.
			 */
			void buildZoneOverlays (const TileInterface & tile, const TileContext & context, SurfaceSink & sink) const noexcept;

			/**
			 * @brief Adds the plinth of a region to a shape: walls (and rims) along the layout's outer border, and a
			 * bottom at the relief's lowest corner minus the plinth depth.
			 */
			void buildPlinth (const Layout & layout, const Relief & relief, const CellRange & range, const Vector3 & origin, Shape & shape) const noexcept;

			/**
			 * @brief Makes one static entity per mesh, at its origin with the identity orientation, named prefix, region,
			 * "." and slot name (the toolkit appends its number), with its slot's material and contact values and, for a
			 * colliding slot, a triangle-mesh collision model; the other entities take part in no collision. Moves the
			 * toolkit's cursor. Takes no scene access: the host holds what creating entities needs.
			 * @return size_t The entities made; a mesh of an undeclared slot or a toolkit failure is traced and skipped.
			 */
			size_t instantiate (Scenes::Toolkit & toolkit, const std::vector< RegionMesh > & meshes, std::string_view prefix) const noexcept;

		private:

			/** @brief One side of a cell on the outer border, relative to the region origin. */
			struct BorderEdge
			{
				Vector3 a;
				Vector3 b;
				/* The outward unit normal of the border. */
				Vector3 normal;
				/* How far the rim's inner face stops short of a and of b. */
				float insetA{0.0F};
				float insetB{0.0F};
			};

			/** @brief The context of the tile of a cell: heights in its own order, centre, seed and neighbours. */
			[[nodiscard]]
			TileContext makeContext (const Layout & layout, const Relief & relief, uint32_t x, uint32_t y) const noexcept;

			/**
			 * @brief What one build reuses from region to region: the sink every cell builds into, the region shapes
			 * whose geometry each region's meshes take (their construction indexes keep their storage), and the list
			 * sizes of the last region's shapes, the room the next region's lists start with.
			 */
			struct RegionScratch
			{
				/** @brief The vertex, colour, triangle and half-edge counts of a shape. */
				using ListSizes = std::array< size_t, 4 >;

				explicit RegionScratch (size_t slotCount) : sink{slotCount}, shapes(slotCount), sizes(slotCount) { }

				SlotShapes sink;
				std::vector< Shape > shapes;
				std::vector< ListSizes > sizes;
			};

			/** @brief As the public buildRegion(), with the build's scratch. */
			[[nodiscard]]
			std::optional< std::vector< RegionMesh > > buildRegion (const Layout & layout, const Relief & relief, uint32_t region, RegionScratch & scratch) const noexcept;

			/** @brief As the public buildTiles(), every cell building into the one sink, emptied before each tile. */
			[[nodiscard]]
			bool buildTiles (const Layout & layout, const Relief & relief, const CellRange & range, const Vector3 & origin, std::vector< Shape > & shapes, SlotShapes & sink) const noexcept;

			/** @brief The wall of a border edge down to the base level, and its rim when the plinth has one. */
			void buildBorderEdge (ShapeBuilder & builder, const BorderEdge & edge, const Vector3 & origin, float baseLevel) const noexcept;

			std::vector< SurfaceSlot > m_slots;
			std::vector< std::pair< uint32_t, uint32_t > > m_zoneOverlays;
			PlinthParameters m_plinth;
			uint32_t m_seed{0};
	};
}
