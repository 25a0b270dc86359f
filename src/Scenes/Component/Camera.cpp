/*
 * Keeps the lens, projection, exposure, focus and post-processing values of one camera behind a
 * single mutex and feeds its projection and frame to the linked outputs. A setter that touches the
 * projection stores its value under the lock, releases it, then has
 * updateAllVideoDeviceProperties() take one snapshot through projection() and push it to each
 * output. The release matters: std::mutex is not recursive, and the snapshot takes the same lock.
 * Exposure, focus and bloom values are only stored, to be read back through the getters. The
 * effect switches also notify observers, and the lens effect list is replaced rather than edited
 * in place.
 */
#include "Camera.hpp"

#include <algorithm>
#include <cmath>

#include "Scenes/AbstractEntity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/* The single-precision pi of the field-of-view formula. */
		constexpr float Pi{3.1415927F};
	}

	// Starts from the entity's current frame, so an output linked before the first move() already
	// receives a real position.
	Camera::Camera (const std::string & name, AbstractEntity & parentEntity, bool perspective) noexcept
		: Abstract{name, parentEntity},
		AbstractVirtualDevice{name, AVConsole::DeviceType::Video, AVConsole::ConnexionType::Input},
		m_worldCoordinates{parentEntity.getWorldCoordinates()},
		m_perspective{perspective}
	{
	}

	Base::Math::CartesianFrame< float >
	Camera::getWorldCoordinates () const noexcept
	{
		// The frame is copied while the lock is held, so a move() on another thread cannot leave
		// the caller with half of an old frame and half of a new one.
		const std::lock_guard< std::mutex > lock{m_values};

		return m_worldCoordinates;
	}

	// The caller must already hold m_values. This variant exists because projection() needs the
	// angle in the middle of its own locked section, where calling fieldOfView() would lock the
	// mutex twice.
	float
	Camera::fieldOfViewNoLock () const noexcept
	{
		const float sensorHeight = m_sensorWidth * SensorAspect;

		// With the defaults, a 36 mm sensor is 24 mm high, and atan(24 / 26.192) is about 42.5
		// degrees, so the full angle is about 85 degrees. The focal length must not be zero here;
		// the setters keep it positive.
		return 2.0F * std::atan(sensorHeight / (2.0F * m_focalLength)) * 180.0F / Pi;
	}

	Camera::Projection
	Camera::projection () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_values};

		// The braces fill Projection in declaration order, so a field added or moved in the struct
		// must be added or moved here too. Taking all six values under one lock keeps them
		// consistent with each other.
		return {m_perspective, this->fieldOfViewNoLock(), m_distance, m_nearestObjectDistance, m_orthographicNear, m_orthographicFar};
	}

	void
	Camera::push (const Projection & projection, AbstractVirtualDevice & output) noexcept
	{
		// The last argument of updateVideoDeviceProperties() tells the output how to read the
		// first two: false for an angle and a view distance, true for a near and a far distance.
		if ( projection.perspective )
		{
			output.updateNearestObjectDistance(projection.nearestObjectDistance);
			output.updateVideoDeviceProperties(projection.fieldOfView, projection.viewDistance, false);
		}
		else
		{
			output.updateVideoDeviceProperties(projection.orthographicNear, projection.orthographicFar, true);
		}
	}

	void
	Camera::onOutputDeviceConnected (EngineContext & /*context*/, AbstractVirtualDevice & outputDevice) noexcept
	{
		// The new output gets the complete state here, since it would otherwise stay without a
		// projection or a frame until the next setter call or move().
		const auto values = this->projection();

		if ( values.perspective )
		{
			outputDevice.updateVideoDeviceProperties(values.fieldOfView, values.viewDistance, false);
			outputDevice.updateNearestObjectDistance(values.nearestObjectDistance);
		}
		else
		{
			outputDevice.updateVideoDeviceProperties(values.orthographicNear, values.orthographicFar, true);
		}

		/* The entity's velocity is not known to its components: the output is told the frame alone. */
		outputDevice.updateDeviceFromCoordinates(this->getWorldCoordinates(), Base::Math::Vector< 3, float >{});
	}

	void
	Camera::move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept
	{
		{
			// The inner block ends the lock before the loop, so an output that reads this camera
			// back while being updated does not deadlock.
			const std::lock_guard< std::mutex > lock{m_values};

			m_worldCoordinates = worldCoordinates;
		}

		for ( const auto & output : this->outputDevices() )
		{
			output->updateDeviceFromCoordinates(worldCoordinates, Base::Math::Vector< 3, float >{});
		}
	}

	void
	Camera::updateAllVideoDeviceProperties () noexcept
	{
		const auto outputs = this->outputDevices();

		// Without outputs nothing is lost by leaving early: the values are stored, and
		// onOutputDeviceConnected() sends them to an output linked later.
		if ( outputs.empty() )
		{
			return;
		}

		// One snapshot serves the whole loop, so the outputs receive the same projection even if
		// another thread changes a value meanwhile.
		const auto values = this->projection();

		for ( const auto & output : outputs )
		{
			push(values, *output);
		}
	}

	bool
	Camera::isPerspectiveProjection () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_values};

		return m_perspective;
	}

	bool
	Camera::isTechnical () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_values};

		return m_technical;
	}

	float
	Camera::fieldOfView () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_values};

		return this->fieldOfViewNoLock();
	}

// The second argument is pasted as an expression evaluated under the lock, which lets sensorHeight
// return a product instead of a stored field. The height therefore follows the width and has no
// member to keep in step.
#define OVL_CAMERA_GETTER(getter, member) \
	float \
	Camera::getter () const noexcept \
	{ \
		const std::lock_guard< std::mutex > lock{m_values}; \
		return member; \
	}

	OVL_CAMERA_GETTER(focalLength, m_focalLength)
	OVL_CAMERA_GETTER(sensorWidth, m_sensorWidth)
	OVL_CAMERA_GETTER(sensorHeight, m_sensorWidth * SensorAspect)
	OVL_CAMERA_GETTER(distance, m_distance)
	OVL_CAMERA_GETTER(nearestObjectDistance, m_nearestObjectDistance)
	OVL_CAMERA_GETTER(orthographicNear, m_orthographicNear)
	OVL_CAMERA_GETTER(orthographicFar, m_orthographicFar)
	OVL_CAMERA_GETTER(aperture, m_aperture)
	OVL_CAMERA_GETTER(shutterSpeed, m_shutterSpeed)
	OVL_CAMERA_GETTER(sensitivity, m_sensitivity)
	OVL_CAMERA_GETTER(sensitivityMinimum, m_sensitivityMinimum)
	OVL_CAMERA_GETTER(sensitivityMaximum, m_sensitivityMaximum)
	OVL_CAMERA_GETTER(exposureCompensation, m_exposureCompensation)
	OVL_CAMERA_GETTER(focusDistance, m_focusDistance)
	OVL_CAMERA_GETTER(bloomThreshold, m_bloomThreshold)
	OVL_CAMERA_GETTER(bloomIntensity, m_bloomIntensity)

#undef OVL_CAMERA_GETTER

#define OVL_CAMERA_SWITCH(getter, member) \
	bool \
	Camera::getter () const noexcept \
	{ \
		const std::lock_guard< std::mutex > lock{m_values}; \
		return member; \
	}

	OVL_CAMERA_SWITCH(isHDREnabled, m_HDREnabled)
	OVL_CAMERA_SWITCH(isBloomEnabled, m_bloom)
	OVL_CAMERA_SWITCH(isDepthOfFieldEnabled, m_depthOfField)
	OVL_CAMERA_SWITCH(isMotionBlurEnabled, m_motionBlur)

#undef OVL_CAMERA_SWITCH

	void
	Camera::setFocalLength (float millimetres) noexcept
	{
		// This test has to come before std::max: std::max(NaN, 1) returns its first argument, so a
		// NaN would pass the floor and spoil the field of view.
		if ( !std::isfinite(millimetres) )
		{
			this->traceNonFiniteValue("setFocalLength");

			return;
		}

		// The projection kind is copied out under the lock so that the decision to push can be
		// taken after it is released. An orthographic camera stores the focal length without a
		// push, since its outputs receive only the near and far distances.
		bool perspective = false;

		{
			const std::lock_guard< std::mutex > lock{m_values};

			m_focalLength = std::max(millimetres, MinimumLensSize);
			perspective = m_perspective;
		}

		if ( perspective )
		{
			this->updateAllVideoDeviceProperties();
		}
	}

	void
	Camera::setSensorWidth (float millimetres) noexcept
	{
		if ( !std::isfinite(millimetres) )
		{
			this->traceNonFiniteValue("setSensorWidth");

			return;
		}

		bool perspective = false;

		{
			const std::lock_guard< std::mutex > lock{m_values};

			// The flag is tested in the same locked section that writes the width, so
			// setTechnicalFieldOfView() on another thread cannot slip in between the two.
			if ( m_technical )
			{
				TraceWarning{ClassId} << "Camera '" << this->name() << "' is a technical camera: its field of view is a geometric constraint, so the sensor format is locked. Ignoring the " << millimetres << " mm request.";

				return;
			}

			m_sensorWidth = std::max(millimetres, MinimumLensSize);
			perspective = m_perspective;
		}

		if ( perspective )
		{
			this->updateAllVideoDeviceProperties();
		}
	}

	void
	Camera::setDistance (float viewDistance) noexcept
	{
		if ( !std::isfinite(viewDistance) )
		{
			this->traceNonFiniteValue("setDistance");

			return;
		}

		bool perspective = false;

		{
			const std::lock_guard< std::mutex > lock{m_values};

			// A refused distance keeps the old value but does not return, so a perspective camera
			// still pushes its unchanged projection.
			if ( viewDistance <= 0.0F )
			{
				TraceWarning{ClassId} << "Camera '" << this->name() << "': a view distance of " << viewDistance << " m is ignored (it must be positive), keeping " << m_distance << " m.";
			}
			else
			{
				m_distance = viewDistance;
			}

			perspective = m_perspective;
		}

		if ( perspective )
		{
			this->updateAllVideoDeviceProperties();
		}
	}

	void
	Camera::setNearestObjectDistance (float distance) noexcept
	{
		if ( !std::isfinite(distance) )
		{
			this->traceNonFiniteValue("setNearestObjectDistance");

			return;
		}

		bool perspective = false;

		{
			const std::lock_guard< std::mutex > lock{m_values};

			m_nearestObjectDistance = std::max(distance, 0.0F);
			perspective = m_perspective;
		}

		if ( perspective )
		{
			this->updateAllVideoDeviceProperties();
		}
	}

	void
	Camera::setOrthographicDistances (float nearDistance, float farDistance) noexcept
	{
		if ( !std::isfinite(nearDistance) || !std::isfinite(farDistance) )
		{
			this->traceNonFiniteValue("setOrthographicDistances");

			return;
		}

		bool perspective = false;

		{
			const std::lock_guard< std::mutex > lock{m_values};

			// Sorting the pair lets callers give it in either order: (100, 5) is stored as near 5
			// and far 100. Negative distances are accepted.
			m_orthographicNear = std::min(nearDistance, farDistance);
			m_orthographicFar = std::max(nearDistance, farDistance);
			perspective = m_perspective;
		}

		// The test is the reverse of the one in the lens setters, because these two distances
		// reach the outputs only in orthographic mode.
		if ( !perspective )
		{
			this->updateAllVideoDeviceProperties();
		}
	}

	void
	Camera::setTechnicalFieldOfView (float degrees) noexcept
	{
		if ( !std::isfinite(degrees) )
		{
			this->traceNonFiniteValue("setTechnicalFieldOfView");

			return;
		}

		bool perspective = false;

		{
			const std::lock_guard< std::mutex > lock{m_values};

			// The clamp keeps the tangent below away from 0 degrees, where the division would blow
			// up, and from a half angle of 90 degrees, where the tangent has no finite value.
			const float clamped = std::clamp(degrees, 0.001F, 179.999F);
			const float sensorHeight = m_sensorWidth * SensorAspect;

			// Inverts the formula of fieldOfViewNoLock(); dividing by 360 halves the angle and
			// converts it to radians at once. For 90 degrees on a 24 mm high sensor the tangent is
			// 1 and the focal length 12 mm. The MinimumLensSize floor is not applied, so very wide
			// angles give less than 1 mm.
			m_focalLength = sensorHeight / (2.0F * std::tan(clamped * Pi / 360.0F));
			// From here on setSensorWidth() refuses changes, since another sensor height would
			// alter the angle just solved for.
			m_technical = true;
			perspective = m_perspective;
		}

		if ( perspective )
		{
			this->updateAllVideoDeviceProperties();
		}
	}

	void
	Camera::setAperture (float fNumber) noexcept
	{
		if ( !std::isfinite(fNumber) )
		{
			this->traceNonFiniteValue("setAperture");

			return;
		}

		// The lock can last to the end of the function because nothing is pushed: the aperture is
		// not part of the projection.
		const std::lock_guard< std::mutex > lock{m_values};

		m_aperture = std::max(fNumber, MinimumAperture);
	}

	void
	Camera::setShutterSpeed (float seconds) noexcept
	{
		if ( !std::isfinite(seconds) )
		{
			this->traceNonFiniteValue("setShutterSpeed");

			return;
		}

		const std::lock_guard< std::mutex > lock{m_values};

		// A request of 0.0001 s, for example, is stored as 0.000125 s, without a warning.
		m_shutterSpeed = std::clamp(seconds, FastestShutterSpeed, SlowestShutterSpeed);
	}

	void
	Camera::setSensitivity (float iso) noexcept
	{
		if ( !std::isfinite(iso) )
		{
			this->traceNonFiniteValue("setSensitivity");

			return;
		}

		const std::lock_guard< std::mutex > lock{m_values};

		// The bounds are the camera's current ones, not constants: with the default range of 100
		// to 12800, ISO 50 is stored as 100.
		m_sensitivity = std::clamp(iso, m_sensitivityMinimum, m_sensitivityMaximum);
	}

	void
	Camera::setSensitivityRange (float minimum, float maximum) noexcept
	{
		if ( !std::isfinite(minimum) || !std::isfinite(maximum) )
		{
			this->traceNonFiniteValue("setSensitivityRange");

			return;
		}

		const std::lock_guard< std::mutex > lock{m_values};

		// The order of these three lines matters. The minimum is settled first, the maximum is
		// raised to it if needed, and only then is std::clamp valid, since it requires its low
		// bound not to exceed its high one. For (0, 50) with a current ISO of 100, the range
		// becomes 1 to 50 and the ISO 50.
		m_sensitivityMinimum = std::max(minimum, 1.0F);
		m_sensitivityMaximum = std::max(maximum, m_sensitivityMinimum);
		m_sensitivity = std::clamp(m_sensitivity, m_sensitivityMinimum, m_sensitivityMaximum);
	}

	void
	Camera::setExposureCompensation (float ev) noexcept
	{
		if ( !std::isfinite(ev) )
		{
			this->traceNonFiniteValue("setExposureCompensation");

			return;
		}

		const std::lock_guard< std::mutex > lock{m_values};

		m_exposureCompensation = ev;
	}

	void
	Camera::setFocusDistance (float metres) noexcept
	{
		if ( !std::isfinite(metres) )
		{
			this->traceNonFiniteValue("setFocusDistance");

			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_values};

			m_focusDistance = std::max(metres, MinimumFocusDistance);
		}

		// Switched off after the distance is stored, so a thread that sees the switch go off here
		// then reads the new distance. A refused value returns earlier and leaves auto focus
		// alone.
		autoFocus = false;
	}

	void
	Camera::setBloomThreshold (float nits) noexcept
	{
		if ( !std::isfinite(nits) )
		{
			this->traceNonFiniteValue("setBloomThreshold");

			return;
		}

		const std::lock_guard< std::mutex > lock{m_values};

		m_bloomThreshold = std::max(nits, 0.0F);
	}

	void
	Camera::setBloomIntensity (float fraction) noexcept
	{
		if ( !std::isfinite(fraction) )
		{
			this->traceNonFiniteValue("setBloomIntensity");

			return;
		}

		const std::lock_guard< std::mutex > lock{m_values};

		m_bloomIntensity = std::max(fraction, 0.0F);
	}

	void
	Camera::setSwitch (bool Camera::* member, bool state) noexcept
	{
		{
			const std::lock_guard< std::mutex > lock{m_values};

			// Setting a switch to its current state ends here, so repeated calls do not flood the
			// observers with notifications.
			if ( this->*member == state )
			{
				return;
			}

			this->*member = state;
		}

		// Sent after the lock is released, so an observer can call the getters of this camera from
		// its handler.
		this->notify(ComponentContentModified);
	}

	void
	Camera::enableHDR (bool state) noexcept
	{
		this->setSwitch(&Camera::m_HDREnabled, state);
	}

	void
	Camera::enableBloom (bool state) noexcept
	{
		this->setSwitch(&Camera::m_bloom, state);
	}

	void
	Camera::enableDepthOfField (bool state) noexcept
	{
		this->setSwitch(&Camera::m_depthOfField, state);
	}

	void
	Camera::enableMotionBlur (bool state) noexcept
	{
		this->setSwitch(&Camera::m_motionBlur, state);
	}

	std::shared_ptr< const Camera::LensEffects >
	Camera::lensEffects () const noexcept
	{
		// The caller shares ownership of the list it gets and can walk it without the lock; later
		// changes build another list and leave this one as it is.
		const std::lock_guard< std::mutex > lock{m_values};

		return m_lensEffects;
	}

	bool
	Camera::hasLensEffects () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_values};

		return m_lensEffects != nullptr && !m_lensEffects->empty();
	}

	bool
	Camera::requiresPostProcessing () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_values};

		// The list test is written out again because hasLensEffects() would lock the mutex a
		// second time. Auto exposure and auto focus do not count as requests for post-processing.
		return m_HDREnabled || m_bloom || m_depthOfField || m_motionBlur || (m_lensEffects != nullptr && !m_lensEffects->empty());
	}

	void
	Camera::addLensEffect (const std::shared_ptr< Graphics::DirectPostProcessEffect > & effect) noexcept
	{
		if ( effect == nullptr )
		{
			return;
		}

		const std::lock_guard< std::mutex > lock{m_values};

		// Works on a copy because readers may still hold the current list. The first effect finds
		// no list and starts from an empty one.
		auto list = m_lensEffects != nullptr ? std::make_shared< LensEffects >(*m_lensEffects) : std::make_shared< LensEffects >();

		if ( std::ranges::find(*list, effect) != list->end() )
		{
			return;
		}

		list->emplace_back(effect);
		m_lensEffects = std::move(list);
	}

	void
	Camera::removeLensEffect (const std::shared_ptr< Graphics::DirectPostProcessEffect > & effect) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_values};

		// Looking first avoids copying the list when there is nothing to remove, and covers the
		// case of no list at all.
		if ( m_lensEffects == nullptr || std::ranges::find(*m_lensEffects, effect) == m_lensEffects->end() )
		{
			return;
		}

		auto list = std::make_shared< LensEffects >(*m_lensEffects);
		std::erase(*list, effect);
		// Removing the last effect stores null rather than an empty list, which keeps the rule
		// that null means no effects.
		m_lensEffects = list->empty() ? nullptr : std::move(list);
	}

	void
	Camera::clearLensEffects () noexcept
	{
		const std::lock_guard< std::mutex > lock{m_values};

		// Drops only the camera's own reference; a list already handed out by lensEffects() lives
		// until its holder lets go.
		m_lensEffects.reset();
	}
}
