#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Abstract.hpp"
#include "Base/ClassIdentity.hpp"
#include "Scenes/AVConsole/AbstractVirtualDevice.hpp"

namespace Ovl::Graphics
{
	class DirectPostProcessEffect;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief A camera: a lens on a sensor (focal length, sensor width, the height two thirds of it) giving a vertical
	 * field of view, a view distance, the exposure and focus values of the post-processing, and a video source of the
	 * scene's audio-video console (role 4). Every output linked to it receives its projection and its frame at once, and
	 * again when a lens value or the entity's frame changes.
	 * @note Any thread may set and read the values (one mutex guards them); the pushes into the outputs run without it.
	 * Setters refuse non-finite values through traceNonFiniteValue() and keep the previous one.
	 */
	class Camera final : public Abstract, public AVConsole::AbstractVirtualDevice
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("Camera", Abstract);

			static constexpr float DefaultFocalLength{13.096F};
			static constexpr float DefaultSensorWidth{36.0F};
			/** @brief The sensor height over its width (a 3:2 format). */
			static constexpr float SensorAspect{0.6666667F};
			static constexpr float DefaultViewDistance{10000.0F};
			static constexpr float DefaultNearestObjectDistance{0.1F};
			static constexpr float DefaultOrthographicNear{0.0F};
			static constexpr float DefaultOrthographicFar{10000.0F};
			static constexpr float DefaultAperture{2.8F};
			static constexpr float DefaultShutterSpeed{1.0F / 60.0F};
			static constexpr float DefaultSensitivity{100.0F};
			static constexpr float DefaultSensitivityMinimum{100.0F};
			static constexpr float DefaultSensitivityMaximum{12800.0F};
			static constexpr float DefaultFocusDistance{10.0F};
			static constexpr float DefaultBloomThreshold{1000.0F};
			static constexpr float DefaultBloomIntensity{0.03F};
			static constexpr float MinimumLensSize{1.0F};
			static constexpr float MinimumAperture{0.5F};
			static constexpr float FastestShutterSpeed{0.000125F};
			static constexpr float SlowestShutterSpeed{1.0F};
			static constexpr float MinimumFocusDistance{0.01F};

			/** @brief A camera of a name on its entity; perspective true gives a perspective projection, else orthographic. */
			Camera (const std::string & name, AbstractEntity & parentEntity, bool perspective = true) noexcept;

			[[nodiscard]]
			const char * getComponentType () const noexcept override { return ClassId; }

			/** @brief The video role of a camera: 4. */
			[[nodiscard]]
			uint8_t videoType () const noexcept override { return 4; }

			[[nodiscard]]
			Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override;

			/** @brief A camera is a source only: nothing moves it through the console. */
			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/, const Base::Math::Vector< 3, float > & /*worldVelocity*/) noexcept override { }

			/** @brief Pushes the projection (and in perspective the nearest object distance) and the frame into the new output. */
			void onOutputDeviceConnected (EngineContext & context, AbstractVirtualDevice & outputDevice) noexcept override;

			/** @brief A camera has no logic of its own. */
			void processLogics (Scene & /*scene*/) noexcept override { }

			/** @brief Follows the entity and pushes the new frame into the outputs. */
			void move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept override;

			[[nodiscard]]
			bool isPerspectiveProjection () const noexcept;

			/** @brief Whether the field of view is pinned (setTechnicalFieldOfView): the sensor format is locked. */
			[[nodiscard]]
			bool isTechnical () const noexcept;

			/** @brief The vertical field of view in degrees: 2 atan(sensor height / (2 focal length)), single precision. */
			[[nodiscard]]
			float fieldOfView () const noexcept;

			[[nodiscard]] float focalLength () const noexcept;
			[[nodiscard]] float sensorWidth () const noexcept;
			[[nodiscard]] float sensorHeight () const noexcept;
			[[nodiscard]] float distance () const noexcept;
			[[nodiscard]] float nearestObjectDistance () const noexcept;
			[[nodiscard]] float orthographicNear () const noexcept;
			[[nodiscard]] float orthographicFar () const noexcept;
			[[nodiscard]] float aperture () const noexcept;
			[[nodiscard]] float shutterSpeed () const noexcept;
			[[nodiscard]] float sensitivity () const noexcept;
			[[nodiscard]] float sensitivityMinimum () const noexcept;
			[[nodiscard]] float sensitivityMaximum () const noexcept;
			[[nodiscard]] float exposureCompensation () const noexcept;
			[[nodiscard]] float focusDistance () const noexcept;
			[[nodiscard]] float bloomThreshold () const noexcept;
			[[nodiscard]] float bloomIntensity () const noexcept;
			[[nodiscard]] bool isHDREnabled () const noexcept;
			[[nodiscard]] bool isBloomEnabled () const noexcept;
			[[nodiscard]] bool isDepthOfFieldEnabled () const noexcept;
			[[nodiscard]] bool isMotionBlurEnabled () const noexcept;

			/** @brief Focal length in millimetres, at least 1; a perspective camera pushes its new projection. */
			void setFocalLength (float millimetres) noexcept;

			/** @brief Sensor width in millimetres, at least 1; ignored with a warning on a technical camera. */
			void setSensorWidth (float millimetres) noexcept;

			/** @brief View distance in metres; 0 or less is ignored with a warning. A perspective camera pushes its projection. */
			void setDistance (float viewDistance) noexcept;

			/** @brief The distance of the closest object in metres (the near plane follows it), at least 0; pushed like the projection. */
			void setNearestObjectDistance (float distance) noexcept;

			/** @brief Near and far distances of the orthographic projection; an orthographic camera pushes them. */
			void setOrthographicDistances (float nearDistance, float farDistance) noexcept;

			/** @brief Pins the vertical field of view (degrees, in ]0, 180[) by the focal length and locks the sensor format. */
			void setTechnicalFieldOfView (float degrees) noexcept;

			/** @brief f-number, at least 0.5. */
			void setAperture (float fNumber) noexcept;

			/** @brief Exposure time in seconds, clamped into 1/8000 .. 1. */
			void setShutterSpeed (float seconds) noexcept;

			/** @brief ISO, clamped into the usable range. */
			void setSensitivity (float iso) noexcept;

			/** @brief The usable ISO range: the minimum at least 1, the maximum at least the minimum; the ISO is clamped into it. */
			void setSensitivityRange (float minimum, float maximum) noexcept;

			/** @brief Exposure compensation in EV, unbounded. */
			void setExposureCompensation (float ev) noexcept;

			/** @brief Focus distance in metres, at least 0.01; switches auto focus off. */
			void setFocusDistance (float metres) noexcept;

			/** @brief Bloom threshold in nits, at least 0; does not switch bloom. */
			void setBloomThreshold (float nits) noexcept;

			/** @brief Bloom intensity as a fraction, at least 0; does not switch bloom. */
			void setBloomIntensity (float fraction) noexcept;

			/** @name The camera's post-processing switches (the active camera's effects follow them): a change notifies ComponentContentModified. */
			/** @{ */
			void enableHDR (bool state) noexcept;
			void enableBloom (bool state) noexcept;
			void enableDepthOfField (bool state) noexcept;
			void enableMotionBlur (bool state) noexcept;
			/** @} */

			/** @brief The lens effects drawn in the final pass, in order: a shared list replaced whole on each change, so a frame's copy stays valid; null when there are none. */
			using LensEffects = std::vector< std::shared_ptr< Graphics::DirectPostProcessEffect > >;

			[[nodiscard]]
			std::shared_ptr< const LensEffects > lensEffects () const noexcept;

			[[nodiscard]]
			bool hasLensEffects () const noexcept;

			/** @brief Whether the camera asks for post-processing: HDR, bloom, depth of field or motion blur on, or a lens effect. */
			[[nodiscard]]
			bool requiresPostProcessing () const noexcept;

			/** @brief Appends a lens effect; an empty pointer or one already listed is ignored. */
			void addLensEffect (const std::shared_ptr< Graphics::DirectPostProcessEffect > & effect) noexcept;

			/** @brief Removes a lens effect; one not listed is ignored. */
			void removeLensEffect (const std::shared_ptr< Graphics::DirectPostProcessEffect > & effect) noexcept;

			void clearLensEffects () noexcept;

			/** @brief Pushes the projection into every linked output: nearest distance then field of view and view distance, or the orthographic near and far. */
			void updateAllVideoDeviceProperties () noexcept;

			/* Plain switches of the post-processing, read and written directly from any thread. */
			std::atomic_bool autoExposure{true};
			std::atomic_bool autoFocus{true};

		private:

			/** @brief The projection values pushed into an output, copied under the lock. */
			struct Projection
			{
				bool perspective;
				float fieldOfView;
				float viewDistance;
				float nearestObjectDistance;
				float orthographicNear;
				float orthographicFar;
			};

			[[nodiscard]]
			Projection projection () const noexcept;

			static void push (const Projection & projection, AbstractVirtualDevice & output) noexcept;

			[[nodiscard]]
			float fieldOfViewNoLock () const noexcept;

			/** @brief Sets a switch under the lock, then notifies when it changed. */
			void setSwitch (bool Camera::* member, bool state) noexcept;

			mutable std::mutex m_values;
			Base::Math::CartesianFrame< float > m_worldCoordinates;
			bool m_perspective;
			bool m_technical{false};
			bool m_HDREnabled{false};
			bool m_bloom{false};
			bool m_depthOfField{false};
			bool m_motionBlur{false};
			std::shared_ptr< const LensEffects > m_lensEffects;
			float m_focalLength{DefaultFocalLength};
			float m_sensorWidth{DefaultSensorWidth};
			float m_distance{DefaultViewDistance};
			float m_nearestObjectDistance{DefaultNearestObjectDistance};
			float m_orthographicNear{DefaultOrthographicNear};
			float m_orthographicFar{DefaultOrthographicFar};
			float m_aperture{DefaultAperture};
			float m_shutterSpeed{DefaultShutterSpeed};
			float m_sensitivity{DefaultSensitivity};
			float m_sensitivityMinimum{DefaultSensitivityMinimum};
			float m_sensitivityMaximum{DefaultSensitivityMaximum};
			float m_exposureCompensation{0.0F};
			float m_focusDistance{DefaultFocusDistance};
			float m_bloomThreshold{DefaultBloomThreshold};
			float m_bloomIntensity{DefaultBloomIntensity};
	};
}
