#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <json/json.h>

#include "Base/ClassIdentity.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/ObservableTrait.hpp"

namespace Ovl::Physics
{
	/**
	 * @brief What a simulated body is made of: mass, drag area and coefficients, restitution, friction, and an
	 * optional explicit inertia tensor and centre of mass (absent: the collision shape's own).
	 * @note Every change is validated: a refused value is traced (Warning, tag "BodyPhysicalProperties") and the stored
	 * one kept. Observers hear a code per changed value (NotificationCode) and PropertiesChanged last, once per
	 * successful call. Not synchronised: one thread at a time; notifications run on the caller's thread.
	 */
	class BodyPhysicalProperties final : public Base::ObservableTrait
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("BodyPhysicalProperties");

			using InertiaTensor = Base::Math::Matrix< 3, float >;
			using Vector3 = Base::Math::Vector< 3, float >;

			/** @brief The codes this set notifies; the single values travel as a float payload. */
			enum NotificationCode : int32_t
			{
				MassChanged = 0,
				SurfaceChanged = 1,
				DragCoefficientChanged = 2,
				AngularDragCoefficientChanged = 3,
				BouncinessChanged = 4,
				StickinessChanged = 5,
				InertiaTensorChanged = 6,
				CenterOfMassChanged = 7,
				PropertiesChanged = 8
			};

			static constexpr float DefaultDragCoefficient{0.45F};
			static constexpr float DefaultAngularDragCoefficient{0.1F};
			static constexpr float DefaultBounciness{0.5F};
			static constexpr float DefaultStickiness{0.5F};

			/** @brief Mass 0, surface 0 and the class defaults; no tensor, no centre of mass. */
			BodyPhysicalProperties () noexcept = default;

			BodyPhysicalProperties (const BodyPhysicalProperties & copy) = delete;
			BodyPhysicalProperties (BodyPhysicalProperties && other) = delete;
			BodyPhysicalProperties & operator= (const BodyPhysicalProperties & copy) = delete;
			BodyPhysicalProperties & operator= (BodyPhysicalProperties && other) = delete;
			~BodyPhysicalProperties () override = default;

			[[nodiscard]] float mass () const noexcept { return m_mass; }
			/** @brief 1 / mass when the mass is above 0, else 0. */
			[[nodiscard]] float inverseMass () const noexcept { return m_inverseMass; }
			[[nodiscard]] float surface () const noexcept { return m_surface; }
			[[nodiscard]] float dragCoefficient () const noexcept { return m_dragCoefficient; }
			[[nodiscard]] float angularDragCoefficient () const noexcept { return m_angularDragCoefficient; }
			[[nodiscard]] float bounciness () const noexcept { return m_bounciness; }
			[[nodiscard]] float stickiness () const noexcept { return m_stickiness; }
			/** @brief The explicit inertia tensor, absent when the collision shape gives it. */
			[[nodiscard]] const std::optional< InertiaTensor > & inertiaTensor () const noexcept { return m_inertiaTensor; }
			/** @brief The explicit centre of mass (local unscaled axes), absent when the shape's centroid stands for it. */
			[[nodiscard]] const std::optional< Vector3 > & centerOfMass () const noexcept { return m_centerOfMass; }

			/**
			 * @brief The single setters: each refuses a value outside its rule (traced), answers false for a value
			 * equal to the stored one, otherwise stores it and, with notify, sends its own code then PropertiesChanged.
			 * @return bool True when the value changed.
			 */
			bool setMass (float mass, bool notify = true) noexcept;
			bool setSurface (float surface, bool notify = true) noexcept;
			bool setDragCoefficient (float dragCoefficient, bool notify = true) noexcept;
			/** @note The fraction of the angular velocity removed per logic cycle, in [0, 1]. */
			bool setAngularDragCoefficient (float angularDragCoefficient, bool notify = true) noexcept;
			bool setBounciness (float bounciness, bool notify = true) noexcept;
			bool setStickiness (float stickiness, bool notify = true) noexcept;

			/**
			 * @brief Sets the explicit inertia tensor: nine finite values, a diagonal not negative.
			 * @return bool False when refused or when every value is within the float epsilon of the stored tensor.
			 */
			bool setInertiaTensor (const InertiaTensor & tensor, bool notify = true) noexcept;

			/** @brief Drops the explicit tensor; false when there was none. */
			bool resetInertiaTensor (bool notify = true) noexcept;

			/**
			 * @brief Sets the explicit centre of mass: three finite values.
			 * @return bool False when refused or when every value is within the float epsilon of the stored centre.
			 */
			bool setCenterOfMass (const Vector3 & centerOfMass, bool notify = true) noexcept;

			/** @brief Drops the explicit centre of mass; false when there was none. */
			bool resetCenterOfMass (bool notify = true) noexcept;

			/**
			 * @brief The bulk form: each of the six values as its single setter (a refused one is traced and skipped,
			 * a changed one sends its code at once); then the tensor (an empty one drops an explicit tensor).
			 * PropertiesChanged is sent once at the end when anything changed.
			 * @return bool True when anything changed.
			 */
			bool setProperties (float mass, float surface, float dragCoefficient, float angularDragCoefficient, float bounciness, float stickiness, const std::optional< InertiaTensor > & inertiaTensor = std::nullopt) noexcept;

			/**
			 * @brief The configuration form: the keys "Mass", "Surface", "DragCoefficient", "AngularDragCoefficient",
			 * "Bounciness" and "Stickiness" of a JSON object, each optional; a key that is not a finite float is traced
			 * (Error) and skipped. The tensor and the centre of mass are not read.
			 * @return bool True when anything changed; false for a document that is not an object.
			 */
			bool setProperties (const Json::Value & data) noexcept;

			/**
			 * @brief Folds another body's properties into this set (a compound body): masses add, the centre of mass is
			 * the mass-weighted mean, the surface the larger one, the coefficients the means, the tensors add.
			 * @note No validation, no notification.
			 */
			void merge (const BodyPhysicalProperties & other) noexcept;

			/**
			 * @brief Puts every value back to a default-constructed set's without a notification (a silent reset for an
			 * owner that recomputes its set from others).
			 */
			void resetSilently () noexcept;

		private:

			/** @brief The shared body of the single setters, without the final PropertiesChanged. */
			bool assign (float & field, float value, bool valid, const char * refusal, NotificationCode code, bool notify) noexcept;

			/** @brief Sets the value of code index (0 to 5) silently through its single setter, then sends that code alone. */
			bool setAndAnnounceValue (size_t index, float value) noexcept;

			/** @brief Sends PropertiesChanged after a single setter's change when asked to; returns changed. */
			bool announce (bool changed, bool notify) noexcept;

			float m_mass{0.0F};
			float m_inverseMass{0.0F};
			float m_surface{0.0F};
			float m_dragCoefficient{DefaultDragCoefficient};
			float m_angularDragCoefficient{DefaultAngularDragCoefficient};
			float m_bounciness{DefaultBounciness};
			float m_stickiness{DefaultStickiness};
			std::optional< InertiaTensor > m_inertiaTensor;
			std::optional< Vector3 > m_centerOfMass;
	};

	/** @brief The human-readable text of a set. */
	std::ostream & operator<< (std::ostream & out, const BodyPhysicalProperties & properties);

	[[nodiscard]]
	std::string to_string (const BodyPhysicalProperties & properties);
}
