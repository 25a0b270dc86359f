#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "Scenes/Component/AbstractLightEmitter.hpp"
#include "Scenes/Component/LightReach.hpp"
#include "Scenes/Component/LightUniformRecords.hpp"

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The part every light type shares over its own uniform record: the record the setters change, its copy
	 * per render-state slot, and the common members (chromaticity, intensity, colour projection boost) written into it.
	 * @note Threads as AbstractLightEmitter: the record is changed under the state lock, the slot copies are read by
	 * the rendering thread for the slots the hand-off gives it.
	 */
	template< typename record_t >
	class RecordedLightEmitter : public AbstractLightEmitter
	{
		public:

			/** @brief Whether the record has the filter radius and depth bias of shadow lookups. */
			static constexpr bool HasShadowFilter{requires (record_t record) { record.pcfRadius; record.shadowBias; }};

			/** @brief The filter radius of the shadow lookups; 0 for a light type that has none. */
			[[nodiscard]]
			float
			PCFRadius () const noexcept override
			{
				if constexpr ( HasShadowFilter )
				{
					return this->recordValue(&record_t::pcfRadius);
				}

				return 0.0F;
			}

			/** @brief The depth bias of the shadow lookups; 0 for a light type that has none. */
			[[nodiscard]]
			float
			shadowBias () const noexcept override
			{
				if constexpr ( HasShadowFilter )
				{
					return this->recordValue(&record_t::shadowBias);
				}

				return 0.0F;
			}

			/** @brief Stores the absolute value; a NaN or infinite value is refused ("setPCFRadius"). Nothing for a light type without shadows. */
			void
			setPCFRadius (float radius) noexcept override
			{
				if constexpr ( HasShadowFilter )
				{
					this->setRecordValue(&record_t::pcfRadius, radius, "setPCFRadius", Absolute);
				}
			}

			/** @brief Stores the value unchanged; a NaN or infinite value is refused ("setShadowBias"). Nothing for a light type without shadows. */
			void
			setShadowBias (float bias) noexcept override
			{
				if constexpr ( HasShadowFilter )
				{
					this->setRecordValue(&record_t::shadowBias, bias, "setShadowBias", AsGiven);
				}
			}

			/** @brief The reach in metres, 0 = unbounded (lights of a limited reach). */
			[[nodiscard]]
			float
			radius () const noexcept requires requires (record_t record) { record.radius; }
			{
				return this->recordValue(&record_t::radius);
			}

			/** @brief Stores the absolute value as the reach; a NaN or infinite value is refused ("setRadius"). */
			void
			setRadius (float radius) noexcept requires requires (record_t record) { record.radius; }
			{
				this->setRecordValue(&record_t::radius, radius, "setRadius", Absolute);

				/* The shadow map reaches as far as the light. */
				this->updateShadowMapProjection();
			}

			/* Published values: rendering thread, for a slot the hand-off gave it. */

			/** @brief The light's world position published for the slot (lights that stand at a point). */
			[[nodiscard]]
			Base::Math::Vector< 3, float >
			positionForRendering (uint32_t slot) const noexcept requires requires (record_t record) { record.positionWorldSpace; }
			{
				const auto & position = this->publishedRecord(slot).positionWorldSpace;

				return {position[0], position[1], position[2]};
			}

			/** @brief The colour published for the slot (RGB). */
			[[nodiscard]]
			Base::Math::Vector< 3, float >
			colorForRendering (uint32_t slot) const noexcept requires requires (record_t record) { record.color; }
			{
				const auto & color = this->publishedRecord(slot).color;

				return {color[0], color[1], color[2]};
			}

			/** @brief The intensity published for the slot (candela for the lights that stand at a point). */
			[[nodiscard]]
			float
			intensityForRendering (uint32_t slot) const noexcept requires requires (record_t record) { record.intensity; }
			{
				return this->publishedRecord(slot).intensity;
			}

			/** @brief The reach published for the slot, 0 = unbounded. */
			[[nodiscard]]
			float
			radiusForRendering (uint32_t slot) const noexcept requires requires (record_t record) { record.radius; }
			{
				return this->publishedRecord(slot).radius;
			}

			/**
			 * @brief Whether a light that stands at a point reaches the sphere in the slot: always when its published
			 * reach is 0 or less; otherwise when the sphere's radius is above 0 and its centre lies within reach + radius.
			 */
			[[nodiscard]]
			bool
			touch (const Base::Math::Space3D::Sphere< float > & sphere, uint32_t slot) const noexcept requires requires (record_t record) { record.positionWorldSpace; record.radius; }
			{
				return reachTouchesPoint(this->radiusForRendering(slot), this->positionForRendering(slot), sphere);
			}

			/** @brief The size of the record's std140 image. */
			[[nodiscard]]
			size_t uniformBlockBytes () const noexcept override { return sizeof(record_t); }

			[[nodiscard]]
			bool
			writeUniformBlock (uint32_t slot, std::span< std::byte > buffer) const noexcept override
			{
				return slot < SlotCount && writeUniformRecord(m_published[slot], buffer);
			}

			/** @brief The record published for a slot (taken modulo the slot count). Rendering thread. */
			[[nodiscard]]
			const record_t & publishedRecord (uint32_t slot) const noexcept { return m_published[slot % SlotCount]; }

		protected:

			using AbstractLightEmitter::AbstractLightEmitter;

			/** @brief A member of the live record, read under the state lock. */
			[[nodiscard]]
			float
			recordValue (float record_t::* member) const noexcept
			{
				const auto lock = this->lockState();

				return m_record.*member;
			}

			/**
			 * @brief The shape of the record setters: a NaN or infinite value is refused with the component's trace
			 * naming the setter; otherwise the member takes the transformed value and the record is marked.
			 */
			template< typename transform_t >
			void
			setRecordValue (float record_t::* member, float value, const char * setterName, transform_t transform) noexcept
			{
				if ( !std::isfinite(value) )
				{
					this->traceNonFiniteValue(setterName);

					return;
				}

				const auto lock = this->lockState();

				m_record.*member = transform(value);

				this->requestVideoMemoryUpdateLocked();
			}

			/** @brief The value as given. */
			static constexpr auto AsGiven = [] (float value) noexcept { return value; };
			/** @brief The absolute value. */
			static constexpr auto Absolute = [] (float value) noexcept { return std::abs(value); };

			void
			onColorChange (const Emission & chromaticity) noexcept override
			{
				m_record.color = {chromaticity[0], chromaticity[1], chromaticity[2], 1.0F};
			}

			void onIntensityChange (float intensity) noexcept override { m_record.intensity = intensity; }

			void
			onColorProjectionBoostChange (float boost) noexcept override
			{
				if constexpr ( requires { m_record.colorProjectionBoost; } )
				{
					m_record.colorProjectionBoost = boost;
				}
			}

			void publishRecord (uint32_t slot) noexcept override { m_published[slot] = m_record; }

			/** @brief The live record, changed under the state lock. */
			record_t m_record;

		private:

			std::array< record_t, SlotCount > m_published{};
	};
}
